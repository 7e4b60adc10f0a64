/*
 * Copies one address entry of the plant settings into a logging record and joins it with its
 * channel's number to form the physical id. The device id text, the error-time flag and the
 * waiting time are converted on the way, so readers get a number, a bool and milliseconds.
 */
#include "echonet/echonet_logging_info_device.h"

#include <cstdint>
#include <limits>

#include "common/string_util.h"
#include "config/xml_data_channel.h"
#include "config/xml_data_channel_address.h"
#include "log/logger_log.h"
#include "rs485/logging_info_device.h"

namespace tarn {

const std::string EchonetLoggingInfoDevice::kTag = "EchonetLoggingInfoDevice";

std::shared_ptr<EchonetLoggingInfoDevice> EchonetLoggingInfoDevice::CreateFromXmlDataAddress(
    const std::shared_ptr<XmlDataChannel>& channel, const std::shared_ptr<XmlDataChannelAddress>& address)
{
    if (!channel || !address) {
        LoggerLog::Debug(kTag, "CreateFromXmlDataAddress : There is no argument content");
        return nullptr;
    }
    auto record = std::make_shared<EchonetLoggingInfoDevice>();
    record->no_ = address->GetNo();
    // An empty id is caught before the conversion and becomes 0, the same as the field's default.
    record->deviceId_ = address->GetDeviceId().empty() ? 0 : StringUtil::ToInt(address->GetDeviceId());
    record->deviceName_ = address->GetDeviceName();
    record->physicalId_ = LoggingInfoDevice::MakePhysicalId(channel->GetNo(), address->GetNo());
    record->enableErrorTime_ = address->GetEnableErrorTime() != 0;
    record->errorWaitingTime_ = ToWaitingTimeMs(address->GetErrorWaitingTime());
    record->unitId_ = address->GetUnitId();
    record->type_ = address->GetType();
    record->manufacturer_ = address->GetManufacturer();
    record->model_ = address->GetModel();
    record->deviceSettingFile_ = address->GetDeviceSettingFile();
    record->ignoreMeasurementList_ = address->GetIgnoreMeasurementList();
    record->identificationNumber_ = address->GetIdentificationNumber();
    return record;
}

int EchonetLoggingInfoDevice::ToWaitingTimeMs(int seconds)
{
    // Widened before the multiplication, since a 32-bit int would overflow: 2147484 seconds make
    // 2147484000 ms, above the limit of 2147483647, and are held to that limit. Negative seconds
    // stay negative, -5 giving -5000.
    const std::int64_t ms = static_cast<std::int64_t>(seconds) * 1000;
    if (ms > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (ms < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(ms);
}

} // namespace tarn
