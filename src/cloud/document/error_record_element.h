#pragma once

#include "cloud/document/pv_xml_element.h"
#include "common/time_stamp.h"

#include <memory>
#include <string>
#include <vector>

namespace tarn {

// `e` (physicalid, level, t, x, devicename, devicenumber): one error or
// status record; the text is the error code as given.
class ErrorRecordElement : public PVXMLElement
{
public:
    ErrorRecordElement(const std::string& physicalid, const std::string& level, const std::string& errorCode,
                       TimeStampPtr t, const std::string& devicename, const std::string& devicenumber, int x);
    ~ErrorRecordElement() override;

    std::string GetTagName() const override;
    void SetAttributes(Poco::XML::Element& element) const override;
    std::string GetValue() const override;

private:
    std::string physicalid_;
    std::string level_;
    std::string errorCode_;
    TimeStampPtr t_;
    std::string devicename_;
    std::string devicenumber_;
    int x_;
};

using ErrorRecordElementPtr = std::shared_ptr<ErrorRecordElement>;
using ErrorRecordElementList = std::vector<ErrorRecordElementPtr>;

} // namespace tarn
