#pragma once

#include "cloud/document/pv_xml_element.h"
#include "common/time_stamp.h"

#include <string>

namespace tarn {

// `c` (index, t): one contact-input change; the text is the contact's
// state value. A missing time stamp writes an empty "t".
class ConnectionRecordElement : public PVXMLElement
{
public:
    ConnectionRecordElement(int value, int index, TimeStampPtr t);
    ~ConnectionRecordElement() override;

    std::string GetTagName() const override;
    void SetAttributes(Poco::XML::Element& element) const override;
    std::string GetValue() const override;

private:
    int value_;
    int index_;
    TimeStampPtr t_;
};

} // namespace tarn
