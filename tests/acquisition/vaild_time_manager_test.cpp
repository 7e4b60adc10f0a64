/*
 * Checks how a manager decides whether a moment falls inside the hours set for errors and for
 * measurements. Two helpers build settings XML from month, start hour and end hour; the parsed
 * result goes to UpdateValidTime with a moment whose month selects the entries, and the
 * IsErrorValidTime and IsMeasurementValidTime answers show which window was taken. Moments are
 * written in UTC while hours and months are compared in local time, so the tests fix the time zone
 * first. The last test takes the whole route instead, from a settings file on disk through the
 * shared instances, and has to undo that state at its end.
 */
#include "acquisition/vaild_time_manager.h"

#include "common/box_fixture.h"
#include "common/file_util.h"
#include "common/time_stamp.h"
#include "common/xml_node.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_general.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace tarn {
namespace {

// A manager of its own, started without plant settings.
class Windows : public VaildTimeManager
{
public:
    // Each object built this way starts with no window, whereas GetInstance() hands out one object
    // that keeps its windows from test to test.
    Windows() = default;
};

TimeStamp At(const std::string& utc)
{
    // The text has to be a well-formed date and time, because the parse result is dereferenced
    // without a check.
    return *TimeStamp::ParseDateTimeString(utc);
}

// An empty argument leaves the whole list element out rather than writing an empty one. The result
// is null when the text does not parse, so callers assert on it before use.
std::unique_ptr<XmlDataGeneral> General(const std::string& errorEntries, const std::string& measurementEntries)
{
    std::string xml = "<general>";
    if (!errorEntries.empty())
        xml += "<errorValidTime>" + errorEntries + "</errorValidTime>";
    if (!measurementEntries.empty())
        xml += "<measurementValidTime>" + measurementEntries + "</measurementValidTime>";
    xml += "</general>";
    XmlNodePtr node = XmlNode::ParseText(xml);
    return node ? XmlDataGeneral::Parse(*node) : nullptr;
}

// The month is text and goes in as given, which lets a test write a month such as 13.
std::string Entry(const std::string& month, int start, int end)
{
    return "<validTime month=\"" + month + "\"><startTime>" + std::to_string(start) + "</startTime><endTime>" +
           std::to_string(end) + "</endTime></validTime>";
}

TEST(VaildTimeManagerTest, WindowCoversStartUpToButNotIncludingEnd)
{
    struct Case
    {
        int start;
        int end;
        std::string zone;
        std::string utc;
        bool valid;
    };
    const Case cases[] = {
        {8, 17, "UTC0", "2024-03-10 08:00:00", true},
        {8, 17, "UTC0", "2024-03-10 16:59:59", true},
        {8, 17, "UTC0", "2024-03-10 17:00:00", false},
        {8, 17, "UTC0", "2024-03-10 07:59:59", false},
        // A start not below the end covers no hour.
        {22, 6, "UTC0", "2024-03-10 23:00:00", false},
        {22, 6, "UTC0", "2024-03-10 02:00:00", false},
        {22, 6, "UTC0", "2024-03-10 22:00:00", false},
        {5, 5, "UTC0", "2024-03-10 05:00:00", false},
        // Hours run to 23 at most, so 23:00 to 24:00 lies in no window.
        {0, 23, "UTC0", "2024-03-10 22:59:59", true},
        {0, 23, "UTC0", "2024-03-10 23:00:00", false},
        {0, 23, "UTC0", "2024-03-10 23:59:59", false},
        {0, 23, "UTC0", "2024-03-10 00:00:00", true},
        // The hour is the box's local hour.
        {8, 17, "JST-9", "2024-03-09 23:30:00", true},
        {8, 17, "JST-9", "2024-03-10 08:30:00", false},
    };
    // Every row is checked three ways: through the static IsValid, through the error window and
    // through the measurement window. For the zone rows, JST-9 is nine hours ahead of UTC: 23:30
    // UTC is 08:30 local and inside [8,17), while 08:30 UTC is 17:30 local and outside.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        test::ScopedTimeZone zone(c.zone);
        VaildTimeManager::TimeRange range(static_cast<int16_t>(c.start), static_cast<int16_t>(c.end));
        EXPECT_EQ(VaildTimeManager::IsValid(range, At(c.utc)), c.valid)
            << "row " << i << ": [" << c.start << "," << c.end << ") " << c.zone << " " << c.utc;

        Windows windows;
        windows.SetErrorValidTime(std::make_unique<VaildTimeManager::TimeRange>(range));
        EXPECT_EQ(windows.IsErrorValidTime(At(c.utc)), c.valid) << "row " << i;
        // Has to come before the measurement window is set: it shows that the error window alone
        // does not limit measurements.
        EXPECT_TRUE(windows.IsMeasurementValidTime(At(c.utc))) << "row " << i << ": no measurement window";
        windows.SetMeasurementValidTime(std::make_unique<VaildTimeManager::TimeRange>(range));
        EXPECT_EQ(windows.IsMeasurementValidTime(At(c.utc)), c.valid) << "row " << i;
    }
}

TEST(VaildTimeManagerTest, WithoutWindowsEveryTimeIsValid)
{
    test::ScopedTimeZone zone("UTC0");
    Windows windows;
    const std::string times[] = {"2024-03-10 00:00:00", "2024-03-10 12:00:00", "2024-03-10 23:59:59"};
    for (const std::string& time : times) {
        EXPECT_TRUE(windows.IsErrorValidTime(At(time))) << time;
        EXPECT_TRUE(windows.IsMeasurementValidTime(At(time))) << time;
    }
    // Settings without an entry for the month leave no window either.
    std::unique_ptr<XmlDataGeneral> general = General(Entry("4", 8, 17), Entry("5", 8, 17));
    ASSERT_TRUE(general);
    windows.UpdateValidTime(general.get(), At("2024-03-10 12:00:00"));
    // 03:00 lies outside [8,17), so the answer would be false if the April or May entry had been
    // taken for March.
    EXPECT_TRUE(windows.IsErrorValidTime(At("2024-03-10 03:00:00")));
    EXPECT_TRUE(windows.IsMeasurementValidTime(At("2024-03-10 03:00:00")));
}

TEST(VaildTimeManagerTest, PicksTheFirstEntryOfTheMonthAndKeepsItUntilTheNextPick)
{
    test::ScopedTimeZone zone("UTC0");
    Windows windows;
    const TimeStamp march = At("2024-03-15 12:00:00");
    // For March this gives errors [8,17) and measurements [6,18). The different hours show which
    // list and which entry an answer came from.
    std::unique_ptr<XmlDataGeneral> general =
        General(Entry("2", 0, 1) + Entry("3", 8, 17) + Entry("3", 0, 1), Entry("3", 6, 18) + Entry("4", 10, 12));
    ASSERT_TRUE(general);
    windows.UpdateValidTime(general.get(), march);

    struct Check
    {
        std::string utc;
        bool error;
        bool measurement;
    };
    // The April rows tell the months apart: at 09:00 and 13:00 the March measurement window [6,18)
    // says true, where the April entry [10,12) would say false.
    const Check marchWindows[] = {
        {"2024-03-20 08:00:00", true, true},
        {"2024-03-20 00:30:00", false, false}, // the second March entry lost
        {"2024-03-20 17:00:00", false, true},
        {"2024-03-20 06:00:00", false, true},
        {"2024-03-20 18:00:00", false, false},
        // Running into April without a settings load: March still applies.
        {"2024-04-02 07:00:00", false, true},
        {"2024-04-02 09:00:00", true, true},
        {"2024-04-02 13:00:00", true, true},
    };
    for (size_t i = 0; i < sizeof(marchWindows) / sizeof(marchWindows[0]); ++i) {
        const Check& c = marchWindows[i];
        EXPECT_EQ(windows.IsErrorValidTime(At(c.utc)), c.error) << "row " << i << " " << c.utc;
        EXPECT_EQ(windows.IsMeasurementValidTime(At(c.utc)), c.measurement) << "row " << i << " " << c.utc;
    }

    // New settings without the month, or none at all, keep what was picked.
    std::unique_ptr<XmlDataGeneral> withoutMarch = General(Entry("5", 0, 1), "");
    ASSERT_TRUE(withoutMarch);
    windows.UpdateValidTime(withoutMarch.get(), march);
    windows.UpdateValidTime(nullptr, march);
    // False at 07:00 proves a window is still set, since without one every time is valid. True at
    // 09:00 proves it is still [8,17) and not the May entry [0,1).
    EXPECT_FALSE(windows.IsErrorValidTime(At("2024-03-20 07:00:00")));
    EXPECT_TRUE(windows.IsErrorValidTime(At("2024-03-20 09:00:00")));

    // A pick in April takes the April entries; the error list has none.
    windows.UpdateValidTime(general.get(), At("2024-04-01 00:00:00"));
    // Errors therefore keep March's [8,17), while measurements move to [10,12): 09:00, valid for
    // them before this pick, is now refused.
    EXPECT_TRUE(windows.IsErrorValidTime(At("2024-04-02 09:00:00")));
    EXPECT_FALSE(windows.IsErrorValidTime(At("2024-04-02 07:00:00")));
    EXPECT_TRUE(windows.IsMeasurementValidTime(At("2024-04-02 11:00:00")));
    EXPECT_FALSE(windows.IsMeasurementValidTime(At("2024-04-02 09:00:00")));
}

TEST(VaildTimeManagerTest, MonthIsTheLocalMonth)
{
    test::ScopedTimeZone zone("JST-9");
    Windows windows;
    // Picking by the UTC month would take March's [0,1) and refuse 09:00 local. The entry for
    // month 13 must not disturb the choice of April.
    std::unique_ptr<XmlDataGeneral> general = General(Entry("3", 0, 1) + Entry("4", 8, 17) + Entry("13", 0, 1), "");
    ASSERT_TRUE(general);
    // 20:00 UTC on 31 March is 05:00 on 1 April in the box's zone.
    windows.UpdateValidTime(general.get(), At("2024-03-31 20:00:00"));
    EXPECT_TRUE(windows.IsErrorValidTime(At("2024-04-01 00:00:00")));  // 09:00 local
    EXPECT_FALSE(windows.IsErrorValidTime(At("2024-04-01 09:00:00"))); // 18:00 local
}

TEST(VaildTimeManagerTest, LoadingThePlantSettingsRefreshesTheWindows)
{
    test::ScopedTimeZone zone("UTC0");
    // The load picks by the current month, so the entries are written for it. Going through a
    // number drops any padding, so "03" becomes "3", the form the other tests use.
    const std::string month = std::to_string(std::stoi(TimeStamp().FormatLocal("%n")));
    const std::string today = TimeStamp().FormatLocal("%Y-%m-%d");
    const std::string path = FileUtil::GetInstance()->GetSystemSettingXmlPath();
    ASSERT_TRUE(test::WriteTextFile(path, "<logger><general><errorValidTime>" + Entry(month, 8, 17) +
                                              "</errorValidTime><measurementValidTime>" + Entry(month, 10, 12) +
                                              "</measurementValidTime></general></logger>"));
    // The connection has to exist before Load(), as it is what carries the loaded settings to the
    // shared manager.
    VaildTimeManager::ConnectToSettings();
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());

    VaildTimeManager* windows = VaildTimeManager::GetInstance();
    EXPECT_TRUE(windows->IsErrorValidTime(At(today + " 08:30:00")));
    EXPECT_FALSE(windows->IsErrorValidTime(At(today + " 17:30:00")));
    // 11:00 and 08:30 both lie in the error window [8,17), but only 11:00 lies in [10,12), so
    // mixing up the two lists would show here.
    EXPECT_TRUE(windows->IsMeasurementValidTime(At(today + " 11:00:00")));
    EXPECT_FALSE(windows->IsMeasurementValidTime(At(today + " 08:30:00")));

    // The manager and the settings are shared by the whole process. The listener is detached first
    // so that later settings work no longer reaches the manager, then null windows bring back the
    // state in which every time is valid.
    SystemSettingXmlManager::SetGeneralListener(nullptr);
    windows->SetErrorValidTime(nullptr);
    windows->SetMeasurementValidTime(nullptr);
    SystemSettingXmlManager::GetInstance()->ReleaseAll();
    test::RemoveFile(path);
}

} // namespace
} // namespace tarn
