#include "cloud/send_request_result.h"

namespace tarn {

SendRequestResult::SendRequestResult(int status) : status_(status)
{
}

SendRequestResult::~SendRequestResult() = default;

bool SendRequestResult::IsSuccess() const
{
    return success_;
}

int SendRequestResult::GetStatus() const
{
    return status_;
}

const std::string& SendRequestResult::GetReply() const
{
    return reply_;
}

} // namespace tarn
