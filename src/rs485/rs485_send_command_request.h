#pragma once

#include <atomic>
#include <future>
#include <memory>

#include "rs485/rs485_access_request_callback.h"

namespace tarn {

class ByteDataHolder;
class RS485AccessRequest;

// Turns one exchange into the reply slot of one device for a waiting caller
// (a device command): the promise gets a copy of the 441-byte reply slot of
// the address, or an empty pointer when the exchange failed in any way (a
// reply that does not hold the slot whole included).
class RS485SendCommandRequest : public RS485AccessRequestCallback
{
public:
    using Result = std::shared_ptr<ByteDataHolder>;

    explicit RS485SendCommandRequest(int address);
    ~RS485SendCommandRequest() override;

    // Taken once by the caller before the request is queued.
    std::future<Result> GetFuture();
    // A new exchange reporting here; the caller gives it the block and
    // queues it, which passes the reference to the job channel.
    RS485AccessRequest* CreateAccessRequest();
    // Fulfils the promise; later calls are ignored.
    void OnResponse(int status, const unsigned char* reply, size_t received) override;

private:
    int address_;
    std::promise<Result> promise_;
    std::atomic<bool> fulfilled_{false};
};

} // namespace tarn
