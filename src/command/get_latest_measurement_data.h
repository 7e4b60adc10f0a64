#pragma once

#include "acquisition/measurement_value.h"
#include "command/receive_request_command.h"
#include "config/xml_device_info.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

// "GetLatestMeasurementData": the latest value of every catalogue item of
// every configured device, one record each, numbered by x from 0, with the
// attributes "device", "name", "branch", "t" and "unit".
class GetLatestMeasurementData : public ReceiveRequestCommand
{
public:
    static const std::string kTag; // "GetLatestMeasurementData"

    // One value and the device it belongs to.
    struct LatestValue
    {
        std::shared_ptr<MeasurementValue> value;
        std::shared_ptr<XmlDeviceInfo> device;
    };
    using LatestValueList = std::vector<LatestValue>;
    // The rows of the measurement page, which sits above the commands; the
    // server installs it when it starts. Without one the command answers an
    // Error line and FAILURE "500".
    using LatestValuesSource = std::function<LatestValueList()>;
    static void SetLatestValuesSource(LatestValuesSource source);

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;
};

} // namespace tarn
