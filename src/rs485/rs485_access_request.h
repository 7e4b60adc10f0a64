#pragma once

#include <atomic>
#include <string>

#include "app/runtime/request.h"

namespace tarn {

class RS485AccessRequestCallback;

// One exchange with the RS485 daemon as a queued job: the access block goes
// out on a new connection to the `ComSocketPath` socket and the reply comes
// back to the callback, on the job worker, inside the exchange.
//
// The callback gets exactly one call. A request that is released without
// having run (its job channel discarded it while closing, or it was never
// queued) calls back with status -1, so no waiter is left hanging.
class RS485AccessRequest : public Request
{
public:
    static constexpr int kStatusOk = 0;
    static constexpr int kStatusSocketFailed = -1;
    static constexpr int kStatusConnectFailed = -2;
    static constexpr int kStatusWriteFailed = -3;
    static constexpr int kStatusReadFailed = -4;
    static constexpr int kDefaultTimeoutMs = 10000;

    explicit RS485AccessRequest(RS485AccessRequestCallback* callback);

    // Remembers the block without a copy; it must outlive the exchange.
    void SetAccessData(const unsigned char* data, int length);
    // A reply that arrives afterwards is not passed on; failures still are.
    // Also what the job channel calls when it discards the request.
    void Cancel() override;
    void Execute() override;

    // Test seam: the send and receive time-outs (default 10 s).
    static void SetTimeoutMsForTesting(int ms);

protected:
    ~RS485AccessRequest() override;

private:
    // The exchange; status and, on success, the filled reply buffer and the
    // number of bytes received into it.
    int Exchange(unsigned char* reply, size_t* received);
    void Deliver(int status, const unsigned char* reply, size_t received);

    RS485AccessRequestCallback* callback_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> delivered_{false};
    const unsigned char* data_ = nullptr;
    int length_ = 0;

    static std::atomic<int> timeoutMs_;
};

} // namespace tarn
