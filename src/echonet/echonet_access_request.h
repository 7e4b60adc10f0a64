#pragma once

#include <memory>
#include <vector>

#include "app/runtime/request.h"

namespace tarn {

class EchonetAccessRequestCallback;
class EchonetDeviceController;

// One run of a channel's device reads, queued on the channel's worker: every
// device controller of the list in order, then the callback.
class EchonetAccessRequest : public Request
{
public:
    using DeviceList = std::vector<std::shared_ptr<EchonetDeviceController>>;

    // The callback (not owned) may be null.
    explicit EchonetAccessRequest(EchonetAccessRequestCallback* callback);

    // Takes a copy of the channel's list, so that discovery may append to
    // the list while the run walks its copy.
    void SetDeviceList(const DeviceList* devices);
    void Execute() override;

protected:
    ~EchonetAccessRequest() override;

private:
    EchonetAccessRequestCallback* callback_;
    DeviceList devices_;
};

} // namespace tarn
