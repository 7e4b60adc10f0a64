#pragma once

#include "cloud/document/pv_xml_element.h"
#include "common/time_stamp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

// `p` (sc, fs, commonid, t, x): one summarised measurement value; the real
// value is the value divided by 10 to the power fs.
class SummaryRecordElement : public PVXMLElement
{
public:
    SummaryRecordElement(std::int32_t value, const std::string& sc, int fs, int x, const std::string& commonid,
                         TimeStampPtr t);
    ~SummaryRecordElement() override;

    std::string GetTagName() const override;
    void SetAttributes(Poco::XML::Element& element) const override;
    std::string GetValue() const override;

    // What names the stored row the record came from.
    const std::string& GetCommonId() const { return commonid_; }
    const TimeStampPtr& GetTime() const { return t_; }
    std::int32_t GetIntValue() const { return value_; }
    const std::string& GetSc() const { return sc_; }
    int GetFs() const { return fs_; }
    int GetX() const { return x_; }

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
