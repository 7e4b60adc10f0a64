#include "http/show_receive_value.h"

#include "acquisition/measurement_value_manager.h"
#include "config/system_setting_xml_manager.h"
#include "http/html_text.h"

#include <Poco/Format.h>

namespace tarn {

const std::string ShowReceiveValue::kTimeFormat = "%Y-%m-%d %H:%M:%S";

std::string ShowReceiveValue::GetHtml()
{
    std::string html = "<!DOCTYPE html>"
                       "<head>"
                       "<meta charset=\"UTF-8\"/>"
                       "<title>Measurement Value</title>"
                       "</head>"
                       "<h1>Measurement Value</h1>"
                       "<table border=\"1\" cellspacing=\"0\" cellpadding=\"5\">"
                       "<tr><th>Device name</th><th>Item name</th><th>Branch number</th><th>Time</th><th>Value</th>"
                       "</tr>";
    DeviceMeasurementValueList rows;
    GetLatestValues(rows);
    for (const auto& row : rows) {
        const MeasurementValue& value = *row->GetValue();
        html += "<tr>";
        html += HtmlText::Cell(row->GetDevice()->GetDeviceName());
        html += HtmlText::Cell(value.GetDisplayName());
        html += HtmlText::Cell(value.GetBranchNumber());
        // Time and value of one sample, never of two.
        TimeStampPtr time;
        double number = 0.0;
        value.GetSample(time, number);
        if (!time) {
            html += "<td></td><td></td>";
        } else {
            html += HtmlText::Cell(time->FormatLocal(kTimeFormat));
            html += HtmlText::Cell(Poco::format("%.3f", number) + value.GetUnit());
        }
        html += "</tr>";
    }
    html += "</table>";
    return html;
}

void ShowReceiveValue::GetLatestValues(DeviceMeasurementValueList& list)
{
    std::vector<std::shared_ptr<XmlDeviceInfo>> devices;
    SystemSettingXmlManager::GetInstance()->GetDeviceInfoList(devices);
    MeasurementValueManager* catalogue = MeasurementValueManager::GetInstance();
    for (const auto& device : devices) {
        const std::string key = Poco::format("%02d%02d", device->GetChannelNo(), device->GetAddressNo());
        MeasurementDevice::ValueList values;
        if (!catalogue->GetDeviceMeasurementValues(key, device->GetType(), values))
            continue;
        for (const auto& value : values)
            list.push_back(std::make_shared<DeviceMeasurementValue>(value, device));
    }
}

} // namespace tarn
