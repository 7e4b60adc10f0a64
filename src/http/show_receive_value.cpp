#include "http/show_receive_value.h"

#include "acquisition/measurement_value_manager.h"
#include "config/system_setting_xml_manager.h"
#include "http/html_text.h"

#include <Poco/Timestamp.h>

#include <charconv>
#include <cstdio>
#include <ctime>

namespace tarn {

namespace {

// The time as local time, "%Y-%m-%d %H:%M:%S". The C library's zone data
// is read once: the library's own local-time conversion sets the zone up
// again under a process-wide lock for every call, which made the page the
// slowest answer of the server by far.
std::string LocalTimeText(const Poco::Timestamp& time)
{
    const std::time_t seconds = static_cast<std::time_t>(time.epochTime());
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr)
        return TimeStamp(time).FormatLocal(ShowReceiveValue::kTimeFormat);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// The samples of a plant mostly share their time: within one page each
// distinct second is converted once.
class TimeTexts
{
public:
    const std::string& Of(const Poco::Timestamp& time)
    {
        const std::time_t seconds = static_cast<std::time_t>(time.epochTime());
        if (!have_ || seconds != last_) {
            text_ = LocalTimeText(time);
            last_ = seconds;
            have_ = true;
        }
        return text_;
    }

private:
    bool have_ = false;
    std::time_t last_ = 0;
    std::string text_;
};

std::string DeviceKey(int channel, int address)
{
    // Built for every device on every request: the usual numbers go without
    // the formatting machinery.
    if (channel >= 0 && channel <= 99 && address >= 0 && address <= 99) {
        const char text[] = {static_cast<char>('0' + channel / 10), static_cast<char>('0' + channel % 10),
                             static_cast<char>('0' + address / 10), static_cast<char>('0' + address % 10)};
        return std::string(text, sizeof(text));
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%02d%02d", channel, address);
    return text;
}

constexpr std::size_t kPageReserve = 8 * 1024;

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
    // Most plants' pages fit without growing the text as it is appended.
    html.reserve(kPageReserve);
    TimeTexts times;
    std::string cell;
    VisitLatestValues([&](const std::shared_ptr<MeasurementValue>& shared, const std::string& displayName,
                          const std::shared_ptr<XmlDeviceInfo>& device) {
        const MeasurementValue& value = *shared;
        html += "<tr>";
        HtmlText::AppendCell(html, device->GetDeviceName());
        HtmlText::AppendCell(html, displayName);
        HtmlText::AppendCell(html, value.GetBranchNumber());
        // Time and value of one sample, never of two. Made at 0: a default
        // one reads the clock.
        Poco::Timestamp time(0);
        double number = 0.0;
        if (!value.LoadSample(time, number)) {
            html += "<td></td><td></td>";
        } else {
            HtmlText::AppendCell(html, times.Of(time));
            cell.clear();
            AppendValueText(cell, number);
            cell += value.GetUnit();
            HtmlText::AppendCell(html, cell);
        }
        html += "</tr>";
    });
    html += "</table>";
    return html;
}

void ShowReceiveValue::AppendValueText(std::string& text, double value)
{
    // Room for the longest double written in full.
    char digits[400];
    const std::to_chars_result written =
        std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, 3);
    text.append(digits, written.ptr);
}

void ShowReceiveValue::GetLatestValues(DeviceMeasurementValueList& list)
{
    VisitLatestValues([&list](const std::shared_ptr<MeasurementValue>& value, const std::string& displayName,
                              const std::shared_ptr<XmlDeviceInfo>& device) {
        // The rows' readers take the name from the value.
        value->SetDisplayName(displayName);
        list.push_back(std::make_shared<DeviceMeasurementValue>(value, device));
    });
}

void ShowReceiveValue::VisitLatestValues(const RowVisitor& visit)
{
    std::vector<std::shared_ptr<XmlDeviceInfo>> devices;
    SystemSettingXmlManager::GetInstance()->GetDeviceInfoList(devices);
    const MeasurementValueManager::Snapshot catalogue = MeasurementValueManager::GetInstance()->GetSnapshot();
    for (const auto& device : devices) {
        catalogue.VisitDeviceMeasurementValues(
            DeviceKey(device->GetChannelNo(), device->GetAddressNo()), device->GetType(),
            [&](const std::shared_ptr<MeasurementValue>& value, const std::string& displayName) {
                visit(value, displayName, device);
            });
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
