#include "http/show_receive_value.h"

#include "acquisition/measurement_value_manager.h"
#include "config/system_setting_xml_manager.h"
#include "http/html_text.h"

#include <cstdio>
#include <ctime>

namespace tarn {

namespace {

// The time as local time, "%Y-%m-%d %H:%M:%S". The C library's zone data
// is read once: the library's own local-time conversion sets the zone up
// again under a process-wide lock for every call, which made the page the
// slowest answer of the server by far.
std::string LocalTimeText(const TimeStamp& time)
{
    const std::time_t seconds = static_cast<std::time_t>(time.GetTimestamp().epochTime());
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr)
        return time.FormatLocal(ShowReceiveValue::kTimeFormat);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// The C library's formatting: the page formats every value of the plant on
// every request, and the stream-based formatting cost most of its time.
std::string ValueText(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.3f", value);
    return text;
}

std::string DeviceKey(int channel, int address)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%02d%02d", channel, address);
    return text;
}

} // namespace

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
            html += HtmlText::Cell(LocalTimeText(*time));
            html += HtmlText::Cell(ValueText(number) + value.GetUnit());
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
        const std::string key = DeviceKey(device->GetChannelNo(), device->GetAddressNo());
        MeasurementDevice::ValueList values;
        if (!catalogue->GetDeviceMeasurementValues(key, device->GetType(), values))
            continue;
        for (const auto& value : values)
            list.push_back(std::make_shared<DeviceMeasurementValue>(value, device));
    }
}

GetLatestMeasurementData::LatestValueList ShowReceiveValue::GetLatestValueRows()
{
    DeviceMeasurementValueList rows;
    ShowReceiveValue().GetLatestValues(rows);
    GetLatestMeasurementData::LatestValueList list;
    list.reserve(rows.size());
    for (const auto& row : rows)
        list.push_back({row->GetValue(), row->GetDevice()});
    return list;
}

} // namespace tarn
