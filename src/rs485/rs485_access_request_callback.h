#pragma once

#include <cstddef>

namespace tarn {

// The receiver of the outcome of one exchange with the RS485 daemon. Status
// 0 reply received, -1 socket not created, -2 connect failed, -3 write
// failed, -4 read failed; reply is null whenever the status is not 0, and
// otherwise points to the 13739-byte reply buffer, valid during the call.
// received is the number of bytes the daemon sent (0 without a reply); the
// rest of the buffer is zero, and no device's slot may be read from it
// (AccessBlockLayout::WholeReplySlot).
class RS485AccessRequestCallback
{
public:
    virtual ~RS485AccessRequestCallback() = default;

    virtual void OnResponse(int status, const unsigned char* reply, size_t received)
    {
        (void)status;
        (void)reply;
        (void)received;
    }
};

} // namespace tarn
