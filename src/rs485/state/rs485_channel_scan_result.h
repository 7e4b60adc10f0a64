#pragma once

#include <future>
#include <memory>

#include "rs485/state/once_promise.h"

namespace tarn {

class RS485DeviceScanInfo;

// The identification found by a Scan channel, for the caller waiting on its
// future; a second delivery is ignored.
class RS485ChannelScanResult
{
public:
    using Value = std::shared_ptr<RS485DeviceScanInfo>;

    virtual ~RS485ChannelScanResult() = default;

    void SetScanInfo(Value info) { promise_.Set(std::move(info)); }
    std::future<Value> GetFuture() { return promise_.GetFuture(); }

private:
    OncePromise<Value> promise_;
};

} // namespace tarn
