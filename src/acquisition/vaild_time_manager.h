#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;
class TimeStamp;
class XmlDataGeneral;

// The hours of the day in which errors are reported and measurements taken,
// as the plant settings give them for the current month. The windows are
// picked when the settings are loaded, not when the month changes: a running
// system keeps the windows of the month of the last pick. No window means no
// restriction. All operations may be called from any thread.
class VaildTimeManager
{
public:
    static const std::string kTag; // "VaildTimeManager"

    // The local hours h with start <= h < end; a start not below the end
    // covers no hour.
    class TimeRange
    {
    public:
        TimeRange(int16_t startHour, int16_t endHour) : startHour_(startHour), endHour_(endHour) {}
        virtual ~TimeRange() = default;

        int16_t GetStartHour() const { return startHour_; }
        int16_t GetEndHour() const { return endHour_; }

    private:
        int16_t startHour_;
        int16_t endHour_;
    };

    static VaildTimeManager* GetInstance();
    virtual ~VaildTimeManager();

    VaildTimeManager(const VaildTimeManager&) = delete;
    VaildTimeManager& operator=(const VaildTimeManager&) = delete;

    // Makes every load of the plant settings refresh the windows of the
    // process-wide instance (created now). Called once at start-up.
    static void ConnectToSettings();

    // True without an error window, or when the time's local hour lies in it.
    bool IsErrorValidTime(const TimeStamp& time);
    // The same for the measurement window.
    bool IsMeasurementValidTime(const TimeStamp& time);

    // Picks the windows of the current local month from the settings; a list
    // without an entry for the month leaves its window as it was. Nothing
    // for null settings.
    void UpdateValidTime(const XmlDataGeneral* general);
    // The same with the month of the given time.
    void UpdateValidTime(const XmlDataGeneral* general, const TimeStamp& now);

    static bool IsValid(const TimeRange& range, const TimeStamp& time);
    static bool IsValidNow(const TimeRange& range);

    // Replace a window; null removes it.
    void SetErrorValidTime(std::unique_ptr<TimeRange> range);
    void SetMeasurementValidTime(std::unique_ptr<TimeRange> range);

protected:
    // Starts without windows, then picks them from the plant settings loaded
    // now. The system uses GetInstance; tests build their own objects.
    VaildTimeManager();

    void LoadValidTime(const XmlDataGeneral* general);

private:
    friend class SingletonHolder<VaildTimeManager>;

    bool IsInWindow(const std::unique_ptr<TimeRange>& window, const TimeStamp& time);

    std::mutex mutex_;
    std::unique_ptr<TimeRange> errorValidTime_;
    std::unique_ptr<TimeRange> measurementValidTime_;
};

} // namespace tarn
