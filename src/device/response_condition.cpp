/*
 * Builds the result of one checked reply and keeps what later readers need from it. The
 * constructors make judged results, with or without variable lists, while the two factories make
 * failed ones by adding the reason to a result that is not normal. SetFrame then attaches a copy
 * of the register bytes.
 */
#include "device/response_condition.h"

#include <cstring>
#include <utility>

#include "device/condition.h"

namespace tarn {

ResponseCondition::ResponseCondition(bool isNormal, std::unique_ptr<VariableList> occurring,
                                     std::unique_ptr<VariableList> notOccurring, std::string statusCode)
    : isNormal_(isNormal),
      occurring_(std::move(occurring)),
      notOccurring_(std::move(notOccurring)),
      statusCode_(std::move(statusCode))
{
}

ResponseCondition::ResponseCondition(bool isNormal, int noConditionMatched)
    : isNormal_(isNormal), noConditionMatched_(noConditionMatched)
{
}

std::shared_ptr<ResponseCondition> ResponseCondition::MakeParseError()
{
    auto result = std::make_shared<ResponseCondition>(false, nullptr, nullptr);
    result->failure_ = ExchangeFailure::kUnparsable;
    return result;
}

std::shared_ptr<ResponseCondition> ResponseCondition::MakeFailedEcho(ExchangeFailure failure)
{
    // The 0 keeps IsNoConditionMatched() false, so a failed echo is not mistaken for the default
    // result of an unmatched reply.
    auto result = std::make_shared<ResponseCondition>(false, 0);
    result->failure_ = failure;
    return result;
}

void ResponseCondition::SetFrame(const unsigned char* dataStart, size_t dataLength, int baseAddress,
                                 size_t frameLength)
{
    // Dropped first, so a null or empty frame leaves no bytes from an earlier call and the getters
    // give null and 0.
    data_.reset();
    if (dataStart != nullptr && dataLength > 0) {
        auto copy = std::make_shared<ByteDataHolder>(dataLength);
        if (copy->data != nullptr) {
            std::memcpy(copy->data, dataStart, dataLength);
            data_ = std::move(copy);
        }
    }
    baseAddress_ = baseAddress;
    frameLength_ = frameLength;
}

std::string ResponseCondition::ToString() const
{
    std::string text = "OperationId [" + std::to_string(operationId_) + "] IsNormal[" + (isNormal_ ? "1" : "0") + "] ";
    if (condition_) {
        text += condition_->ToString();
    }
    return text;
}

} // namespace tarn
