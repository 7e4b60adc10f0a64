#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/byte_data_holder.h"
#include "device/variable/variableinformation.h"

namespace tarn {

class Condition;

// The result of checking one reply: normal or error, the condition that
// matched, the variables that did and did not match (after the error-code
// check: the error records present and absent), the status code found, and
// the reply's register data. The data is copied in, so the result stays
// valid after the reply buffer is reused. Made for one reply, then read.
class ResponseCondition
{
public:
    ResponseCondition(bool isNormal, std::unique_ptr<VariableList> occurring,
                      std::unique_ptr<VariableList> notOccurring, std::string statusCode = std::string());
    // A result without lists; noConditionMatched 1 marks the normal default
    // of a reply that no condition matched.
    ResponseCondition(bool isNormal, int noConditionMatched);
    virtual ~ResponseCondition() = default;

    ResponseCondition(const ResponseCondition&) = delete;
    ResponseCondition& operator=(const ResponseCondition&) = delete;

    // Why a reply that came is still a failed exchange, not an answer for
    // the conditions to judge.
    enum class ExchangeFailure
    {
        kNone,
        kUnparsable,   // the frame failed to parse or its frame check
        kNotTheEcho,   // a write's reply of the echo's length that is not its echo
        kWrongLength,  // a write's reply shorter or longer than its echo
    };

    // A reply that failed to parse or its frame check: not normal, no condition.
    static std::shared_ptr<ResponseCondition> MakeParseError();
    // A write's reply that is not its echo: not normal, no condition.
    static std::shared_ptr<ResponseCondition> MakeFailedEcho(ExchangeFailure failure);

    bool IsError() const { return !isNormal_; }
    bool IsNormal() const { return isNormal_; }
    // The condition that matched, or null.
    const Condition* GetCondition() const { return condition_.get(); }
    void SetCondition(std::shared_ptr<const Condition> condition) { condition_ = std::move(condition); }
    int GetOperationId() const { return operationId_; }
    void SetOperationId(int operationId) { operationId_ = operationId; }

    // Replace the lists; used by the error-code check.
    void SetOccurringErrors(std::unique_ptr<VariableList> occurring) { occurring_ = std::move(occurring); }
    void SetNotOccurringErrors(std::unique_ptr<VariableList> notOccurring) { notOccurring_ = std::move(notOccurring); }
    // Null when the result has no list.
    const VariableList* GetOccurringList() const { return occurring_.get(); }
    const VariableList* GetNotOccurringList() const { return notOccurring_.get(); }

    const std::string& GetStatusCode() const { return statusCode_; }
    bool HasParseError() const { return failure_ == ExchangeFailure::kUnparsable; }
    ExchangeFailure GetExchangeFailure() const { return failure_; }
    bool IsNoConditionMatched() const { return noConditionMatched_ == 1; }

    // Keeps a copy of the dataLength bytes at dataStart (none when null).
    void SetFrame(const unsigned char* dataStart, size_t dataLength, int baseAddress, size_t frameLength);
    // The copy of the register data, or null.
    const unsigned char* GetDataStart() const { return data_ ? data_->data : nullptr; }
    size_t GetDataLength() const { return data_ ? data_->size : 0; }
    int GetBaseAddress() const { return baseAddress_; }
    size_t GetFrameLength() const { return frameLength_; }

    // "OperationId [" id "] IsNormal[" 0|1 "] " and the condition's text.
    std::string ToString() const;

private:
    bool isNormal_;
    std::shared_ptr<const Condition> condition_;
    int operationId_ = -1;
    std::unique_ptr<VariableList> occurring_;
    std::unique_ptr<VariableList> notOccurring_;
    std::string statusCode_;
    int noConditionMatched_ = 0;
    ExchangeFailure failure_ = ExchangeFailure::kNone;
    std::shared_ptr<ByteDataHolder> data_;
    int baseAddress_ = 0;
    size_t frameLength_ = 0;
};

} // namespace tarn
