#pragma once

#include "cloud/document/pv_xml_element.h"
#include "common/time_stamp.h"

#include <string>

namespace tarn {

// `d` (lid, psid, sn, t): the logger that sends a record set; the records
// are its children.
class DeviceRecordElement : public PVXMLElement
{
public:
    DeviceRecordElement(const std::string& lid, const std::string& psid, const std::string& sn, TimeStampPtr t);
    ~DeviceRecordElement() override;

    std::string GetTagName() const override;
    void SetAttributes(Poco::XML::Element& element) const override;

private:
    std::string lid_;
    std::string psid_;
    std::string sn_;
    TimeStampPtr t_;
};

} // namespace tarn
