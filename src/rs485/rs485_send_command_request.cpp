/*
 * Bridges the callback of an exchange to a future: the caller takes the future and queues the
 * access request, and OnResponse fulfils the promise with the device's slot or an empty pointer.
 */
#include "rs485/rs485_send_command_request.h"

#include <cstring>

#include "common/byte_data_holder.h"
#include "log/logger_log.h"
#include "rs485/access_block_layout.h"
#include "rs485/rs485_access_request.h"

namespace tarn {

namespace {
const std::string kTag = "RS485SendCommandRequest";
}

RS485SendCommandRequest::RS485SendCommandRequest(int address) : address_(address) {}

RS485SendCommandRequest::~RS485SendCommandRequest() = default;

std::future<RS485SendCommandRequest::Result> RS485SendCommandRequest::GetFuture()
{
    return promise_.get_future();
}

RS485AccessRequest* RS485SendCommandRequest::CreateAccessRequest()
{
    // The request keeps a plain pointer to this object, which must therefore live until OnResponse
    // has run.
    return new RS485AccessRequest(this);
}

void RS485SendCommandRequest::OnResponse(int status, const unsigned char* reply, size_t received)
{
    // A second set_value on the promise would throw.
    if (fulfilled_.exchange(true)) {
        return;
    }
    Result result;
    const unsigned char* whole = AccessBlockLayout::WholeReplySlot(reply, received, address_);
    // The daemon status is read last, once the reply is known to be there.
    if (status == 0 && whole != nullptr &&
        AccessBlockLayout::ReadLe32(reply + AccessBlockLayout::kReplyStatusOffset) == 0) {
        auto slot = std::make_shared<ByteDataHolder>(AccessBlockLayout::kReplySlotSize);
        if (slot->size == AccessBlockLayout::kReplySlotSize) {
            std::memcpy(slot->data, whole, AccessBlockLayout::kReplySlotSize);
            result = slot;
        }
    } else {
        LoggerLog::Debug(kTag, "No reply slot [" + std::to_string(address_) + "] [" + std::to_string(status) + "] [" +
                                   std::to_string(received) + "]");
    }
    // Reached on failure too, so the waiter is released.
    promise_.set_value(result);
}

} // namespace tarn
