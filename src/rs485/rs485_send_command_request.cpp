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
    return new RS485AccessRequest(this);
}

void RS485SendCommandRequest::OnResponse(int status, const unsigned char* reply)
{
    if (fulfilled_.exchange(true)) {
        return;
    }
    Result result;
    size_t offset = 0;
    if (status == 0 && reply != nullptr &&
        AccessBlockLayout::ReadLe32(reply + AccessBlockLayout::kReplyStatusOffset) == 0 &&
        AccessBlockLayout::ReplySlotOffset(address_, offset)) {
        auto slot = std::make_shared<ByteDataHolder>(AccessBlockLayout::kReplySlotSize);
        if (slot->size == AccessBlockLayout::kReplySlotSize) {
            std::memcpy(slot->data, reply + offset, AccessBlockLayout::kReplySlotSize);
            result = slot;
        }
    } else {
        LoggerLog::Debug(kTag, "No reply slot [" + std::to_string(address_) + "] [" + std::to_string(status) + "]");
    }
    promise_.set_value(result);
}

} // namespace tarn
