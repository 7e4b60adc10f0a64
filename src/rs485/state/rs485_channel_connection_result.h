#pragma once

#include <future>
#include <memory>
#include <vector>

#include "rs485/state/once_promise.h"

namespace tarn {

class RS485DeviceConnectionResult;

// The per-device outcomes of a ConnectionCheck channel, for the caller
// waiting on its future; a second delivery is ignored.
class RS485ChannelConnectionResult
{
public:
    using List = std::vector<std::shared_ptr<RS485DeviceConnectionResult>>;
    using Value = std::shared_ptr<List>;

    virtual ~RS485ChannelConnectionResult() = default;

    void SetResult(Value results) { promise_.Set(std::move(results)); }
    std::future<Value> GetFuture() { return promise_.GetFuture(); }

private:
    OncePromise<Value> promise_;
};

} // namespace tarn
