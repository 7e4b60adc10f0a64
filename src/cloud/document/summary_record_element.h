#pragma once

#include "common/time_stamp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarn {

// One summarised measurement value of an upload: element "p" with the
// attributes sc, fs, commonid, t and x and the value as its text. The value
// is 32-bit; a stored value is cut to its integer part (and clamped) before
// it gets here. The time stamp is always given and owned by the element.
class SummaryRecordElement
{
public:
    SummaryRecordElement(std::int32_t value, std::string sc, int fs, int x, std::string commonid, TimeStampPtr t)
        : value_(value), sc_(std::move(sc)), fs_(fs), x_(x), commonid_(std::move(commonid)), t_(std::move(t))
    {
    }
    virtual ~SummaryRecordElement() = default;

    std::string GetTagName() const { return "p"; }
    // The element's text: the value in decimal.
    std::string GetValue() const { return std::to_string(value_); }

    std::int32_t GetIntValue() const { return value_; }
    const std::string& GetSc() const { return sc_; }
    int GetFs() const { return fs_; }
    int GetX() const { return x_; }
    const std::string& GetCommonId() const { return commonid_; }
    const TimeStampPtr& GetT() const { return t_; }

private:
    std::int32_t value_;
    std::string sc_;
    int fs_;
    int x_;
    std::string commonid_;
    TimeStampPtr t_;
};

using SummaryRecordElementPtr = std::shared_ptr<SummaryRecordElement>;
using SummaryRecordElementList = std::vector<SummaryRecordElementPtr>;

} // namespace tarn
