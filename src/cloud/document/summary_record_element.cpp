/*
 * Turns one summarised measurement into an XML element whose text is the unscaled integer and
 * whose attributes carry the rest, the exponent among them.
 */
#include "cloud/document/summary_record_element.h"

#include "common/constants.h"

namespace tarn {

SummaryRecordElement::SummaryRecordElement(std::int32_t value, const std::string& sc, int fs, int x,
                                           const std::string& commonid, TimeStampPtr t)
    : value_(value), sc_(sc), fs_(fs), x_(x), commonid_(commonid), t_(std::move(t))
{
}

SummaryRecordElement::~SummaryRecordElement() = default;

std::string SummaryRecordElement::GetTagName() const
{
    return kCloudTagRecord;
}

void SummaryRecordElement::SetAttributes(Poco::XML::Element& element) const
{
    element.setAttribute(kCloudSummarySc, sc_);
    element.setAttribute(kCloudSummaryFs, std::to_string(fs_));
    element.setAttribute(kCloudSummaryCommonId, commonid_);
    element.setAttribute(kCloudSummaryT, ToTimeText(t_));
    element.setAttribute(kCloudSummaryX, std::to_string(x_));
}

std::string SummaryRecordElement::GetValue() const
{
    // The integer goes out unscaled, since fs travels beside it: value 1234 with fs 1 is written
    // as 1234 and stands for 123.4.
    return std::to_string(value_);
}

} // namespace tarn
