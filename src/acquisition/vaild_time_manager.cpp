/*
 * Picks one window of hours for errors and one for measurements from the plant settings, and tells
 * whether the local hour of a time lies in them. Construction and each later settings load go
 * through UpdateValidTime, which picks by month and hands the results to the setters. The setters
 * and the queries share one mutex, so a window is not replaced while a query reads it.
 */
#include "acquisition/vaild_time_manager.h"

#include "app/runtime/singleton.h"
#include "common/time_stamp.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_general.h"
#include "config/xml_data_general_valid_time.h"

#include <Poco/DateTime.h>
#include <Poco/LocalDateTime.h>

namespace tarn {

const std::string VaildTimeManager::kTag = "VaildTimeManager";

namespace {

Poco::LocalDateTime ToLocal(const TimeStamp& time)
{
    // The zone differential is taken for that instant, so summer time applies.
    return Poco::LocalDateTime(Poco::DateTime(time.GetTimestamp()));
}

// The window of the first entry of the month; null when there is none.
std::unique_ptr<VaildTimeManager::TimeRange> PickWindow(const XmlDataGeneral::ValidTimeList& entries, int month)
{
    // Null entries are skipped, and of two entries for the same month the earlier in the list
    // wins.
    for (const auto& entry : entries) {
        if (entry && entry->GetMonth() == month) {
            return std::make_unique<VaildTimeManager::TimeRange>(static_cast<int16_t>(entry->GetStartTime()),
                                                                 static_cast<int16_t>(entry->GetEndTime()));
        }
    }
    return nullptr;
}

} // namespace

VaildTimeManager* VaildTimeManager::GetInstance()
{
    return SingletonHolder<VaildTimeManager>::Get();
}

VaildTimeManager::VaildTimeManager()
{
    LoadValidTime(SystemSettingXmlManager::GetInstance()->GetGeneral().get());
}

VaildTimeManager::~VaildTimeManager() = default;

void VaildTimeManager::ConnectToSettings()
{
    GetInstance();
    SystemSettingXmlManager::SetGeneralListener(
        [](const XmlDataGeneral* general) { VaildTimeManager::GetInstance()->UpdateValidTime(general); });
}

bool VaildTimeManager::IsErrorValidTime(const TimeStamp& time)
{
    return IsInWindow(errorValidTime_, time);
}

bool VaildTimeManager::IsMeasurementValidTime(const TimeStamp& time)
{
    return IsInWindow(measurementValidTime_, time);
}

void VaildTimeManager::UpdateValidTime(const XmlDataGeneral* general)
{
    UpdateValidTime(general, TimeStamp());
}

void VaildTimeManager::UpdateValidTime(const XmlDataGeneral* general, const TimeStamp& now)
{
    if (general == nullptr)
        return;
    // The month is the local one: at 23:30 UTC on 31 March, a zone nine hours ahead already picks
    // April.
    const int month = ToLocal(now).month();
    std::unique_ptr<TimeRange> error = PickWindow(general->GetErrorValidTimes(), month);
    std::unique_ptr<TimeRange> measurement = PickWindow(general->GetMeasurementValidTimes(), month);
    // A null pick must not reach the setter, which would remove the window and so lift the
    // restriction.
    if (error)
        SetErrorValidTime(std::move(error));
    if (measurement)
        SetMeasurementValidTime(std::move(measurement));
}

bool VaildTimeManager::IsValid(const TimeRange& range, const TimeStamp& time)
{
    const int hour = ToLocal(time).hour();
    // With 9 and 17, 09:00 to 16:59 pass and 17:00 does not; 22 to 5 does not wrap past midnight.
    return range.GetStartHour() <= hour && hour < range.GetEndHour();
}

bool VaildTimeManager::IsValidNow(const TimeRange& range)
{
    return IsValid(range, TimeStamp());
}

void VaildTimeManager::SetErrorValidTime(std::unique_ptr<TimeRange> range)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The old window leaves in the parameter, which is destroyed after the lock is released.
    errorValidTime_.swap(range);
}

void VaildTimeManager::SetMeasurementValidTime(std::unique_ptr<TimeRange> range)
{
    std::lock_guard<std::mutex> lock(mutex_);
    measurementValidTime_.swap(range);
}

void VaildTimeManager::LoadValidTime(const XmlDataGeneral* general)
{
    UpdateValidTime(general);
}

bool VaildTimeManager::IsInWindow(const std::unique_ptr<TimeRange>& window, const TimeStamp& time)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The null test and the read both need the lock, as a setter may swap the window out between
    // them.
    return !window || IsValid(*window, time);
}

} // namespace tarn
