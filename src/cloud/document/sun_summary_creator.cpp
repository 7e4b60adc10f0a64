/*
 * Builds the upload tree from the outside in: a root, one device element with the logger's
 * identity, and the records beneath it in list order.
 */
#include "cloud/document/sun_summary_creator.h"

#include "cloud/document/device_record_element.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_logger_attribute.h"

namespace tarn {

SunSummaryCreator::~SunSummaryCreator() = default;

std::unique_ptr<SunSummaryDataElement> SunSummaryCreator::Create(const PVXMLElementList& records)
{
    auto root = std::make_unique<SunSummaryDataElement>();
    std::string lid;
    std::string psid;
    std::string sn;
    // Without an attribute object the three strings stay empty and the set is still built, so the
    // records are not held back.
    if (const auto attribute = SystemSettingXmlManager::GetInstance()->GetLoggerAttribute()) {
        lid = attribute->GetLoggerId();
        psid = attribute->GetPlantId();
        sn = attribute->GetSerial();
    }
    auto device = std::make_shared<DeviceRecordElement>(lid, psid, sn, TimeStamp::Now());
    for (const PVXMLElementPtr& record : records)
        device->AddChild(record);
    root->AddChild(device);
    return root;
}

} // namespace tarn
