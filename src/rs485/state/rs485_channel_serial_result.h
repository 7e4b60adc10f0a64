#pragma once

#include <future>
#include <memory>

#include "rs485/state/once_promise.h"

namespace tarn {

class RS485DeviceSerialResult;

// The serial-number outcome of a GetSerial channel, for the caller waiting
// on its future; a second delivery is ignored.
class RS485ChannelSerialResult
{
public:
    using Value = std::shared_ptr<RS485DeviceSerialResult>;

    virtual ~RS485ChannelSerialResult() = default;

    void SetResult(Value result) { promise_.Set(std::move(result)); }
    std::future<Value> GetFuture() { return promise_.GetFuture(); }

private:
    OncePromise<Value> promise_;
};

} // namespace tarn
