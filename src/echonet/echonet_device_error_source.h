#pragma once

#include "app/runtime/error_information_interface.h"
#include "common/time_stamp.h"

namespace tarn {

// What an ECHONET Lite device's error records ask of their device (the
// device controller): the error-gate answers and the time of its latest
// read, which dates its communication error.
class EchonetDeviceErrorSource : public ErrorInformationInterface
{
public:
    // Empty before the first read.
    virtual TimeStampPtr GetAccessTime() const = 0;
};

} // namespace tarn
