/*
 * Runs the devices of its own list one after another on the calling thread, then tells the
 * callback, if one is set.
 */
#include "echonet/echonet_access_request.h"

#include "app/runtime/echonet_access_request_callback.h"
#include "echonet/echonet_device_controller.h"

namespace tarn {

EchonetAccessRequest::EchonetAccessRequest(EchonetAccessRequestCallback* callback) : callback_(callback) {}

EchonetAccessRequest::~EchonetAccessRequest() = default;

void EchonetAccessRequest::SetDeviceList(const DeviceList* devices)
{
    // A null list empties the copy, so Execute then goes straight to the callback.
    devices_ = devices != nullptr ? *devices : DeviceList();
}

void EchonetAccessRequest::Execute()
{
    for (const auto& device : devices_) {
        if (device) {
            device->Execute();
        }
    }
    if (callback_ != nullptr) {
        callback_->OnResponse();
    }
}

} // namespace tarn
