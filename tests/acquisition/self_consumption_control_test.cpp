/*
 * Drives the control that steps an output rate between 0 and 100 from purchase power readings, and
 * judges it by the rate, the history rows, the count of sender triggers and the log. The fixture
 * clears the process-wide stores around each test and connects the control to the backward-flow
 * state. A test loads settings from XML text, initialises a control and then feeds it readings or
 * trips. Settings must be loaded before the initialisation, and history is cleared after it where
 * rows are compared, because the initialisation may itself record a rate. The last tests let a
 * trip run against a reading, where the trip has to win.
 */
#include "acquisition/self_consumption_control.h"

#include "acquisition/backward_flow_state_provider.h"
#include "cloud/oc_history_send_manager.h"
#include "common/box_fixture.h"
#include "common/xml_node.h"
#include "config/system_setting_xml_manager.h"
#include "database/database_test_support.h"
#include "database/oc_history_database.h"
#include "database/or_history_database.h"
#include "database/summary_database.h"
#include "rs485/tarnwick_logger_state_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

class Control : public SelfConsumptionControl
{
public:
    // A control made here starts switched off, with a threshold of 20 and steps of 2 until
    // settings are read.
    Control() = default;
};

// One `pcs` entry with its two ratings; nullptr leaves the element out.
std::string Pcs(const char* rated, const char* battery)
{
    // The ratings are passed as text so that a case can also give "abc" or "49.5".
    std::string general;
    if (rated != nullptr)
        general += std::string("<ratedOutput>") + rated + "</ratedOutput>";
    if (battery != nullptr)
        general += std::string("<solarBatteryPower>") + battery + "</solarBatteryPower>";
    return "<pcs pcsName=\"PCS\"><pcsGeneral>" + general + "</pcsGeneral></pcs>";
}

// The meter is text as well, since one case uses an id that is not a number. The consumption meter
// is the same for all callers.
std::string ControlElement(const std::string& enabled, const std::string& meter, int threshold, int raise,
                           int lower)
{
    return "<selfConsumptionControl enabled=\"" + enabled + "\"><purchaseMeter>" + meter +
           "</purchaseMeter><consumptionMeter>Load</consumptionMeter><threshold>" + std::to_string(threshold) +
           "</threshold><raiseRate>" + std::to_string(raise) + "</raiseRate><loweringRate>" + std::to_string(lower) +
           "</loweringRate></selfConsumptionControl>";
}

// Purchase meter 7, threshold 5 % of two PCS of 4950 (rated) / 5500
// (battery) = 495, steps of 2.
const std::string kExampleGeneral = "<general>" + ControlElement("1", "7", 5, 2, 2) + "</general>";
// Each entry counts with min(4950, 5500) = 4950, so the total is 9900 and 5 % of it is 495. The
// device list is kept apart from the general part so that a case can load either without the
// other.
const std::string kExampleDevices = "<deviceList><pcsList>" + Pcs("4950", "5500") + Pcs("4950", "5500") +
                                    "</pcsList></deviceList>";

TimeStampPtr Epoch(std::int64_t seconds)
{
    // Poco timestamps count microseconds.
    return std::make_shared<TimeStamp>(Poco::Timestamp(seconds * 1000000));
}

// Settings, history, measurements and the backward-flow state all belong to process-wide objects,
// so they are reset before and after each test. Otherwise a result would depend on which test ran
// before.
class SelfConsumptionControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The rows are read with a separate sqlite3 call on this file, so the checks do not rely
        // on the database class they are meant to check.
        historyFile_ = FileUtil::GetInstance()->GetOutputControlHistoryDirectory() + "/output_control_history.db";
        ASSERT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());
        ClearMeasurements();
        // Without this provider the control cannot see a state set through SetState, and a trip
        // would have no effect on it.
        TarnwickLoggerStateManager::InstallBackwardFlowStateProvider();
        SetState(0);
    }
    void TearDown() override
    {
        SetState(0);
        BackwardFlowStateProvider::Install(nullptr);
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
        OCHistoryDatabase::GetInstance()->DeleteAllOCHistory();
        ClearMeasurements();
    }

    static void SetState(int state) { TarnwickLoggerStateManager::GetInstance()->ChangeBackwardFlowState(state); }

    static bool LoadSettings(const std::string& body)
    {
        return SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseText("<logger>" + body +
                                                                                          "</logger>"));
    }

    // The example settings loaded and the control initialised with them.
    void InitExample(Control& control)
    {
        // A failed ASSERT leaves only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE. With no recent measurement stored, the initialisation restores
        // rate 0 and may write a row; tests that compare history therefore clear it after this
        // call.
        ASSERT_TRUE(LoadSettings(kExampleGeneral + kExampleDevices));
        control.InitSelfConsumptionControl();
        ASSERT_TRUE(control.IsSelfConsumptionControlEnabled());
    }

    // "rate:sent" of every history row, oldest first, as the sqlite3 tool
    // reads them.
    std::string History()
    {
        // A database file that is not there counts as an empty history.
        if (!FileUtil::Exists(historyFile_))
            return "";
        // Rows are joined by line breaks: rate 100 followed by 98, both unsent, reads
        // "100:0\n98:0". A row stored with sent = true ends in ":1".
        return Sqlite(historyFile_, "SELECT rate || ':' || sent FROM output_control_history ORDER BY date");
    }

    // The count belongs to the process-wide sender, so tests take it before the action and compare
    // the difference.
    static int Triggers() { return OCHistorySendManager::GetInstance()->GetTriggerCount(); }

    // The rate, the history rows, the sender triggers since `triggers`, and
    // a line that must be logged or, with none, a text that must not.
    void ExpectOutcome(const SelfConsumptionControl& control, int rate, const std::string& history, int triggers,
                       int newTriggers, LogCapture& log, const char* logged, const std::string& absent)
    {
        EXPECT_EQ(rate, control.GetOutputRate());
        EXPECT_EQ(history, History());
        EXPECT_EQ(newTriggers, Triggers() - triggers);
        // Exactly one of the two texts is used: `absent` is looked at only when `logged` is null.
        if (logged != nullptr)
            EXPECT_TRUE(log.Contains(logged)) << log.Text();
        else
            EXPECT_FALSE(log.Contains(absent)) << log.Text();
    }

    // One measurement row stored minutesAgo minutes before now.
    static void StoreMeasurement(int minutesAgo)
    {
        // A negative number of minutes moves the time back. Adding the row and ending the summary
        // use the same time.
        const TimeStampPtr time = TimeStamp::AddMinutes(*TimeStamp::Now(), -minutesAgo);
        SummaryDatabase* store = SummaryDatabase::GetInstance();
        ASSERT_TRUE(store->AddCacheLogData(*time, "0101", "01", "111202", 0, 0, 3, 12.0));
        store->EndSummary(*time, true);
    }

    static void ClearMeasurements()
    {
        const std::string folder = FileUtil::GetInstance()->GetSummaryDirectory();
        for (const std::string& name : ListFiles(folder)) {
            // The length is tested first because size() - 3 is unsigned and would wrap for a
            // shorter name. Only the rows are deleted; the database files stay in place.
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0)
                Sqlite(folder + "/" + name, "DELETE FROM measurement_log");
        }
    }

    std::string historyFile_;
};

TEST_F(SelfConsumptionControlTest, InitialisationComputesTheThresholdFromThePcsRatings)
{
    // In the second case the entries count with min(6000, 4950) = 4950 and min(5500, 9000) = 5500,
    // together 10450, and 5 % of that is 522.5. In the third, "abc" gives 0 and "49.5" against
    // "55.1" gives 49, so 10 % is 4.9.
    const struct {
        std::string pcsList; // the entries of pcsList
        int percent;
        // These are running totals, not the capacity of each entry: two entries of 4950 give 4950
        // and then 9900.
        const char* capacities; // the capacity after each entry, "|"-separated
        const char* threshold;
    } cases[] = {
        {Pcs("4950", "5500") + Pcs("4950", "5500"), 5, "4950.000000|9900.000000", "495.000000"},
        // The smaller of the two ratings counts.
        {Pcs("6000", "4950") + Pcs("5500", "9000"), 5, "4950.000000|10450.000000", "522.500000"},
        // Ratings that are not numbers read as 0; a decimal keeps its whole part.
        {Pcs("abc", "5000") + Pcs("49.5", "55.1"), 10, "0.000000|49.000000", "4.900000"},
        // An entry without its rating element adds nothing and is not logged.
        {"<pcs pcsName=\"bare\"/>" + Pcs("3000", "3000"), 20, "3000.000000", "600.000000"},
        {"", 50, "", "0.000000"},
        // Single precision: 3 % of 3333 is 99.99 in float.
        {Pcs("3333", "3333"), 3, "3333.000000", "99.989998"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].pcsList);
        ASSERT_TRUE(LoadSettings("<general>" + ControlElement("1", "7", cases[i].percent, 3, 4) +
                                 "</general><deviceList><pcsList>" + cases[i].pcsList + "</pcsList></deviceList>"));
        Control control;
        LogCapture log;
        control.InitSelfConsumptionControl();
        EXPECT_TRUE(control.IsSelfConsumptionControlEnabled());

        // Collects the number after each marker in the log. An entry that is not logged adds no
        // piece, so the joined text also shows which entries were passed over.
        std::string capacities;
        const std::string& text = log.Text();
        const std::string marker = " equipmentCapacity:";
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
            const size_t start = at + marker.size();
            // If no newline follows, find returns npos, and npos - start is still large enough for
            // substr to take the rest of the text.
            capacities += (capacities.empty() ? "" : "|") + text.substr(start, text.find('\n', start) - start);
        }
        EXPECT_EQ(cases[i].capacities, capacities) << text;
        // The threshold is checked through the log line. The two spaces before "Rated output" are
        // part of the logged text.
        EXPECT_NE(std::string::npos,
                  text.find(std::string("SelfConsumptionControl Self consumption threshold is [") + cases[i].threshold +
                            "]  Rated output:("))
            << text;
    }
}

TEST_F(SelfConsumptionControlTest, InitialisationLogsTheSettingsAndThePcsLines)
{
    ASSERT_TRUE(LoadSettings(kExampleGeneral + kExampleDevices));
    Control control;
    LogCapture log;
    control.InitSelfConsumptionControl();
    // The padding inside these texts is part of the log format and must match exactly. The second
    // PCS line differs from the first only in its running total.
    const std::vector<std::string> lines = {
        "SelfConsumptionControl isSelfConsumptionControlEnabled [1]",
        "SelfConsumptionControl purchaseMeterId                 [7]",
        "SelfConsumptionControl consumptionMeterId              [Load]",
        "SelfConsumptionControl controlThreshold                [5]",
        "SelfConsumptionControl raiseRate                       [2]",
        "SelfConsumptionControl loweringRate                    [2]",
        "SelfConsumptionControl Self consumption rated_output:4950 solar_battery_power:5500 "
        "equipmentCapacity:4950.000000",
        "SelfConsumptionControl Self consumption rated_output:4950 solar_battery_power:5500 "
        "equipmentCapacity:9900.000000",
        "SelfConsumptionControl Self consumption threshold is [495.000000]  Rated output:(9900.000000)",
    };
    // The search goes on behind the previous match, so the lines must appear in this order. Other
    // lines may stand between them.
    size_t from = 0;
    for (const std::string& line : lines) {
        const size_t at = log.Text().find(line, from);
        ASSERT_NE(std::string::npos, at) << "missing in order: " << line << "\n" << log.Text();
        from = at + line.size();
    }
}

TEST_F(SelfConsumptionControlTest, SettingsThatLeaveTheControlOffOrHalfSetUp)
{
    const struct {
        std::string body;
        bool enabled;
        // With the control off, GetOutputRate reports 100 although 40 was stored.
        int rate;           // GetOutputRate after the initialisation (40 was set before)
        const char* logged; // a line the initialisation writes; nullptr: none from the control
        // With the device list loaded the threshold is 495, so a reading of 25 lowers the rate
        // from 40 to 38, but only if it comes from the meter id the control took over. For "Grid"
        // that id is 0, so the same reading from meter 7 changes nothing.
        int meter;          // the device id of a purchase reading of 25 after it
        int rateAfter;
        const char* history;
    } cases[] = {
        {"", false, 100, nullptr, 7, 100, ""},
        {"<general><serverUrl>x</serverUrl></general>" + kExampleDevices, false, 100, nullptr, 7, 100, ""},
        {"<general>" + ControlElement("0", "7", 5, 2, 2) + "</general>" + kExampleDevices, false, 100, nullptr, 7,
         100, ""},
        // No device list: enabled, the rate kept and not restored, and the
        // threshold (20) and steps (2) of a new control, so 25 raises.
        {kExampleGeneral, true, 40, "[ERROR] SelfConsumptionControl XmlDataDeviceList is null!", 7, 42, "42:0"},
        // A purchase meter id that is not a number is 0.
        {"<general>" + ControlElement("1", "Grid", 5, 2, 2) + "</general>" + kExampleDevices, true, 40,
         "purchaseMeterId                 [Grid]", 0, 38, "38:0"},
        {"<general>" + ControlElement("1", "Grid", 5, 2, 2) + "</general>" + kExampleDevices, true, 40,
         "purchaseMeterId                 [Grid]", 7, 40, ""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].body);
        ASSERT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());
        // The empty body stands for no settings at all, which is different from a loaded logger
        // element without the control in it.
        if (cases[i].body.empty())
            SystemSettingXmlManager::GetInstance()->ReleaseAll();
        else
            ASSERT_TRUE(LoadSettings(cases[i].body));
        // Recent measurements, so a restore keeps the rate.
        ASSERT_NO_FATAL_FAILURE(StoreMeasurement(1));
        Control control;
        // Set before the initialisation, to tell a kept rate (40) from a restored one (0).
        control.SetOutputRate(40);
        LogCapture log;
        control.InitSelfConsumptionControl();
        EXPECT_EQ(cases[i].enabled, control.IsSelfConsumptionControlEnabled());
        EXPECT_EQ(cases[i].rate, control.GetOutputRate());
        if (cases[i].logged == nullptr)
            EXPECT_FALSE(log.Contains("SelfConsumptionControl")) << log.Text();
        else
            EXPECT_TRUE(log.Contains(cases[i].logged)) << log.Text();
        // The initialisation must not have written a row, so a row found at the end comes from the
        // reading alone.
        EXPECT_EQ("", History());

        control.CheckPurchasePower(Epoch(1700000000), "0107", "01", "601202", 0, cases[i].meter, 25);
        EXPECT_EQ(cases[i].rateAfter, control.GetOutputRate());
        EXPECT_EQ(cases[i].history, History());
    }
}

TEST_F(SelfConsumptionControlTest, EachPurchaseReadingMovesTheRateOneStep)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        // With state 0 readings count. Any other state suspends them, and it is looked at before
        // the branch, item and meter, so even a reading of another device logs the trip.
        int state; // backward-flow state
        int start;
        // Only branch 01 with item 601202 from the configured meter moves the rate. Other readings
        // are passed over without a log line.
        const char* branch;
        const char* item;
        int deviceId;
        // The reading is divided by ten to the power of the scale: 4960 with scale 1 is 496, and
        // 49.5 with scale -1 is 495.
        int scale;
        double value;
        // A step is cut off at the bounds: 99 + 2 ends at 100 and 1 - 2 at 0. The rate goes up
        // only above 495; 495 itself lowers it.
        int rate;
        // An empty text also means that the sender must not be triggered, as the call at the end
        // of the loop derives the expected count from it.
        const char* history;
        const char* logged;
    } cases[] = {
        {0, 99, "01", "601202", 7, 0, 496, 100, "100:0",
         "[WARN] SelfConsumptionControl Check consumption Purchase: [0107] [496.000000] Threshold:[495.000000]  "
         "Result: [99 -> 100]"},
        {0, 50, "01", "601202", 7, 0, 495.5, 52, "52:0", "Set Output Rate [50] -> [52]"},
        // At the threshold the rate goes down; it stops at 0.
        {0, 1, "01", "601202", 7, 0, 495, 0, "0:0", "Result: [1 -> 0]"},
        {0, 50, "01", "601202", 7, 0, 0, 48, "48:0", "Result: [50 -> 48]"},
        // The scale is a decimal exponent.
        {0, 50, "01", "601202", 7, 1, 4960, 52, "52:0", "[496.000000] Threshold"},
        {0, 50, "01", "601202", 7, -1, 49.5, 48, "48:0", "[495.000000] Threshold"},
        // At a bound there is no change and no row.
        {0, 0, "01", "601202", 7, 0, 10, 0, "", "Result: [0 -> 0]"},
        {0, 50, "02", "601202", 7, 0, 10, 50, "", nullptr},
        {0, 50, "01", "601201", 7, 0, 10, 50, "", nullptr},
        {0, 50, "01", "601202", 8, 0, 10, 50, "", nullptr},
        {0, 50, "01", "601202", 7, 2, -0.5, 50, "",
         "[WARN] SelfConsumptionControl Check consumption Purchase: [0107] Value is minus [-0.500000] "
         "ScaleFactor:[2]"},
        {0, 50, "01", "601202", 7, 0, -inf, 50, "", "Value is minus [-inf]"},
        // A reading that is not a number used to lower the rate.
        {0, 50, "01", "601202", 7, 0, nan, 50, "", "Value is minus [nan]"},
        {0, 50, "01", "601202", 7, 0, inf, 50, "", "Value is minus [inf]"},
        // A relay trip comes first, for every value.
        {1, 50, "01", "601202", 7, 0, 10, 50, "", "[INFO] SelfConsumptionControl  Contact Input Occurring state:1"},
        {2, 50, "02", "111202", 3, 0, 10, 50, "", " Contact Input Occurring state:2"},
        {3, 50, "01", "601202", 7, 0, 1000, 50, "", " Contact Input Occurring state:3"},
    };
    // One control serves all cases, so the history, the rate and the state are set again at the
    // start of each.
    Control control;
    ASSERT_NO_FATAL_FAILURE(InitExample(control));
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " state " + std::to_string(c.state) + " start " +
                     std::to_string(c.start) + " branch " + c.branch + " item " + c.item + " device " +
                     std::to_string(c.deviceId) + " scale " + std::to_string(c.scale) + " value " +
                     std::to_string(c.value));
        ASSERT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());
        control.SetOutputRate(c.start);
        SetState(c.state);
        const int triggers = Triggers();
        // The capture begins after the set-up calls. Some cases expect no line from the control,
        // and what the set-up logs must not count against them.
        LogCapture log;
        control.CheckPurchasePower(Epoch(1700000000 + static_cast<int>(i)), "0107", c.branch, c.item, c.scale,
                                   c.deviceId, c.value);
        SetState(0);
        ExpectOutcome(control, c.rate, c.history, triggers, std::string(c.history).empty() ? 0 : 1, log, c.logged,
                      "SelfConsumptionControl");
    }
}

TEST_F(SelfConsumptionControlTest, ARateTheNewestRowHoldsIsNotRecordedAgain)
{
    Control control;
    ASSERT_NO_FATAL_FAILURE(InitExample(control));
    // A zero row left by the initialisation would otherwise stand first in the history compared
    // below.
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());
    const int triggers = Triggers();
    control.SetOutputRate(99);
    // This raises 99 to 100 and records it. The reading after it finds the rate at its upper
    // bound, so it adds neither a row nor a trigger.
    control.CheckPurchasePower(Epoch(1700000000), "0107", "01", "601202", 0, 7, 600);
    control.CheckPurchasePower(Epoch(1700000010), "0107", "01", "601202", 0, 7, 600);
    EXPECT_EQ(100, control.GetOutputRate());
    EXPECT_EQ("100:0", History());
    EXPECT_EQ(1, Triggers() - triggers);

    // The same rate reached again after a change is recorded again; a
    // record of the rate the newest row holds is not.
    control.CheckPurchasePower(Epoch(1700000020), "0107", "01", "601202", 0, 7, 100);
    // The reading of 100 before this one lowered the rate to 98, and 600 brings it back to 100.
    // Only the newest row is compared, which is 98 here, so the older row with 100 does not stop a
    // new one.
    control.CheckPurchasePower(Epoch(1700000030), "0107", "01", "601202", 0, 7, 600);
    LogCapture log;
    // A direct call with the rate of the newest row writes nothing and triggers nothing; the three
    // triggers below come from the three rate changes.
    control.UpdateAndSendOutputRate(Epoch(1700000040), 100);
    EXPECT_EQ("100:0\n98:0\n100:0", History());
    EXPECT_EQ(3, Triggers() - triggers);
    EXPECT_TRUE(log.Contains("SelfConsumptionControl UpdateAndSendOutputRate return lastOch_list size:1 or same "
                             "rate:100"))
        << log.Text();
}

TEST_F(SelfConsumptionControlTest, AFailedHistoryInsertStillTriggersTheSender)
{
    Control control;
    ASSERT_NO_FATAL_FAILURE(InitExample(control));
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());
    // Leaves a newest row of 30, which differs from the 52 reached later, so the later call does
    // try to insert. It also shows that the table the SQL trigger needs is there.
    control.UpdateAndSendOutputRate(Epoch(1700000000), 30);
    ASSERT_EQ("30:0", History());
    // Only inserts are refused. Reading the newest row still works, so the failure is met at the
    // write itself.
    Sqlite(historyFile_, "CREATE TRIGGER refuse BEFORE INSERT ON output_control_history "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const int triggers = Triggers();
    LogCapture log;
    control.SetOutputRate(50);
    control.CheckPurchasePower(Epoch(1700000100), "0107", "01", "601202", 0, 7, 600);
    // The SQL trigger is stored in the database file, and deleting the rows would not remove it.
    // Left in place, it would refuse the inserts of later tests.
    Sqlite(historyFile_, "DROP TRIGGER refuse");
    // The new rate holds although its row could not be written, and the sender is still triggered
    // once.
    EXPECT_EQ(52, control.GetOutputRate());
    EXPECT_EQ("30:0", History());
    EXPECT_EQ(1, Triggers() - triggers);
    EXPECT_TRUE(log.Contains("OCHistoryDatabase InsertOutputControlHistory write database error. [")) << log.Text();
}

TEST_F(SelfConsumptionControlTest, AWhileDisabledTheRateIsFullWhateverIsStored)
{
    Control control;
    control.SetOutputRate(40);
    EXPECT_FALSE(control.IsSelfConsumptionControlEnabled());
    EXPECT_EQ(100, control.GetOutputRate());
    // Neither a reading nor a reset may change the reported rate or write a row while the control
    // is off.
    control.CheckPurchasePower(Epoch(1700000000), "0107", "01", "601202", 0, 0, 0);
    control.ResetOutputRate();
    EXPECT_EQ(100, control.GetOutputRate());
    EXPECT_EQ("", History());
}

TEST_F(SelfConsumptionControlTest, ResetSetsZeroWithoutAHistoryRow)
{
    Control control;
    ASSERT_NO_FATAL_FAILURE(InitExample(control));
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());
    control.SetOutputRate(70);
    const int triggers = Triggers();
    LogCapture log;
    // Unlike a UPR trip, which also ends at 0, a plain reset writes no row and does not trigger
    // the sender.
    control.ResetOutputRate();
    EXPECT_EQ(0, control.GetOutputRate());
    EXPECT_EQ("", History());
    EXPECT_EQ(0, Triggers() - triggers);
    EXPECT_TRUE(log.Contains("[INFO] SelfConsumptionControl Set Output Rate [70] -> [0]")) << log.Text();
}

TEST_F(SelfConsumptionControlTest, TheStartRestoresZeroAfterATripOrWithoutRecentMeasurements)
{
    // States 1 and 2 restore 0 even with a measurement five minutes old. For states 0 and 3 the
    // age of the last measurement decides: at 5 minutes the rate stays 40, while at 61 or 90
    // minutes, or with no measurement, it becomes 0.
    const struct {
        int state;
        int measuredMinutesAgo; // -1: no measurement row
        // With a newest row of 0 the restored zero is not recorded again, so the history stays
        // "0:1".
        int newestRow;          // -1: no history row
        int rate;               // after the initialisation; 40 was set before
        const char* history;
        const char* logged;
    } cases[] = {
        {2, -1, -1, 0, "0:0", "[INFO] SelfConsumptionControl Restore output rate [0] 2"},
        {2, 5, 50, 0, "50:1\n0:0", "Restore output rate [0] 2"},
        {2, 5, 0, 0, "0:1", "UpdateAndSendOutputRate return lastOch_list size:1 or same rate:0"},
        {1, 5, -1, 0, "0:0", "Restore output rate [0] 1"},
        {0, 5, 50, 40, "50:1", nullptr},
        // UPR is not a restore state: the measurements decide.
        {3, 5, -1, 40, "", nullptr},
        {0, -1, 50, 0, "50:1\n0:0",
         "[INFO] SelfConsumptionControl Restore output rate [0] Time has passed since the last measurement time."},
        // Rows older than SelfConsumptionPcsRateResetInterval (60) minutes do not count.
        {0, 61, -1, 0, "0:0", "Time has passed since the last measurement time."},
        {3, 90, -1, 0, "0:0", "Time has passed since the last measurement time."},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " state " + std::to_string(c.state) + " measured " +
                     std::to_string(c.measuredMinutesAgo) + " newest " + std::to_string(c.newestRow));
        ASSERT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());
        ClearMeasurements();
        if (c.newestRow >= 0) {
            auto row = std::make_shared<OutputControlHistoryData>();
            row->date = 1700000000;
            row->rate = c.newestRow;
            // Marked as sent, so the prepared row reads ":1" and can be told from a row written by
            // the control, which reads ":0".
            row->sent = true;
            ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory({row}));
        }
        if (c.measuredMinutesAgo >= 0) {
            ASSERT_NO_FATAL_FAILURE(StoreMeasurement(c.measuredMinutesAgo));
        }
        // The state has to be set before the initialisation, because the restore reads it there.
        SetState(c.state);
        ASSERT_TRUE(LoadSettings(kExampleGeneral + kExampleDevices));
        Control control;
        control.SetOutputRate(40);
        const int triggers = Triggers();
        LogCapture log;
        control.InitSelfConsumptionControl();
        SetState(0);
        // "0:0" appears only when this initialisation wrote a zero. A prepared zero row reads
        // "0:1" and "50:1" does not contain the text either, so neither counts as a trigger.
        const bool recorded = std::string(c.history).find("0:0") != std::string::npos;
        ExpectOutcome(control, c.rate, c.history, triggers, recorded ? 1 : 0, log, c.logged, "Restore output rate");
    }
}

TEST_F(SelfConsumptionControlTest, AUprTripSetsZeroAndRecordsIt)
{
    // Only state 3 sets the rate to 0. In states 1 and 2 the check is logged and the rate kept.
    // Without a reader, or with the control off, nothing is logged either.
    const struct {
        bool enabled;
        bool reader; // the RS485 layer installed its state reader
        int state;
        int rate; // afterwards; 60 before
        const char* history;
        const char* logged;
    } cases[] = {
        {true, true, 3, 0, "0:0", "[DEBUG] SelfConsumptionControl Auto reboot Yes state:3"},
        {true, true, 2, 60, "", "[DEBUG] SelfConsumptionControl Auto reboot No state:2"},
        {true, true, 1, 60, "", "Auto reboot No state:1"},
        {true, true, 0, 60, "", "Auto reboot No state:0"},
        {true, false, 3, 60, "", nullptr},
        {false, true, 3, 100, "", nullptr},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " enabled " + std::to_string(c.enabled) + " reader " +
                     std::to_string(c.reader) + " state " + std::to_string(c.state));
        ASSERT_NO_FATAL_FAILURE(StoreMeasurement(1));
        Control control;
        if (c.enabled) {
            ASSERT_NO_FATAL_FAILURE(InitExample(control));
        }
        ASSERT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());
        control.SetOutputRate(60);
        SetState(c.state);
        // The reader is taken away only after the initialisation and after the state was set, so
        // the case differs from the first one in nothing but the reader.
        if (!c.reader)
            BackwardFlowStateProvider::Install(nullptr);
        const int triggers = Triggers();
        LogCapture log;
        control.CheckAutoReboot();
        // Put back before the next case, whose control needs the reader while it initialises.
        TarnwickLoggerStateManager::InstallBackwardFlowStateProvider();
        SetState(0);
        ExpectOutcome(control, c.rate, c.history, triggers, std::string(c.history).empty() ? 0 : 1, log, c.logged,
                      "Auto reboot");
    }
}

// Fault: while a relay trip lasted, every RS485 value logged "Contact Input
// Occurring", dozens of lines a second, also with the control off.
TEST_F(SelfConsumptionControlTest, ATripIsSaidWhenItSuspendsOutputControlAndWhenControlResumes)
{
    // The two spaces are part of the logged text; the rows below append the state number.
    const std::string occurring = "[INFO] SelfConsumptionControl  Contact Input Occurring state:";
    const std::string released = "[INFO] SelfConsumptionControl  Contact Input Released state:";
    // A line is due when the state changes, not per reading. The states 1, 2, 2, 0, 3, 0 mean 600
    // readings but five lines: the repeated 2 adds none, and a change from one trip state to
    // another adds one. A start in state 0 logs no release.
    const struct
    {
        const char* what;
        // "enabled" or "disabled" control.
        bool enabled;
        // The states in turn, each for 50 values of the meter and 50 of a PCS.
        std::vector<int> states;
        // The lines of the whole row, in order.
        std::vector<std::string> lines;
    } rows[] = {
        {"one trip", true, {0, 1, 0}, {occurring + "1", released + "0"}},
        {"a trip that never ends", true, {1}, {occurring + "1"}},
        {"control off", false, {0, 2, 0, 0}, {occurring + "2", released + "0"}},
        {"another state in the trip", true, {1, 2, 2, 0, 3, 0}, {occurring + "1", occurring + "2", released + "0",
                                                                 occurring + "3", released + "0"}},
        {"no trip", true, {0, 0}, {}},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& row = rows[i];
        Control control;
        if (row.enabled) {
            ASSERT_NO_FATAL_FAILURE(InitExample(control));
        }
        LogCapture log;
        for (int state : row.states) {
            SetState(state);
            for (int n = 0; n < 50; ++n) {
                control.CheckPurchasePower(TimeStamp::Now(), "0107", "01", "601202", 0, 7, 10);
                // This reading never moves the rate, but it passes through the same state check,
                // so it must not add a line of its own.
                control.CheckPurchasePower(TimeStamp::Now(), "0101", "01", "111202", 0, 1, 4000);
            }
        }
        // No reading follows this change, so it adds no release line, and the trip that never ends
        // keeps its single line.
        SetState(0);
        const std::string text = log.Text();
        std::vector<std::string> lines;
        for (size_t at = text.find(" Contact Input "); at != std::string::npos;
             at = text.find(" Contact Input ", at + 1)) {
            // Cuts each line from its level to its end, dropping whatever the log puts in front of
            // the level.
            const size_t start = text.rfind("[INFO]", at);
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        }
        EXPECT_EQ(row.lines, lines) << "row " << i << " " << row.what << ": " << text;
    }
}

TEST_F(SelfConsumptionControlTest, ADetectedUprTripStopsTheProcessWideControl)
{
    ASSERT_TRUE(LoadSettings(kExampleGeneral + kExampleDevices));
    ASSERT_NO_FATAL_FAILURE(StoreMeasurement(1));
    // The shared instance is needed here, because a detected trip acts on that one and not on a
    // control the test made itself.
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    control->InitSelfConsumptionControl();
    control->SetOutputRate(80);
    // Removes what the initialisation may have recorded, so the only row found later is the one of
    // the trip.
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());

    TarnwickLoggerStateManager* trips = TarnwickLoggerStateManager::GetInstance();
    // No CheckAutoReboot call is made here: detecting the trip must by itself reach the control,
    // set 0 and record it.
    trips->DetectBackwardFlow(3);
    EXPECT_EQ(0, control->GetOutputRate());
    EXPECT_EQ("0:0", History());
    // While the trip lasts a reading above the threshold changes nothing.
    control->CheckPurchasePower(TimeStamp::Now(), "0107", "01", "601202", 0, 7, 600);
    EXPECT_EQ(0, control->GetOutputRate());
    // After the recovery readings count again, and 600 is above 495, so the rate goes from 0 to 2.
    // It does not jump back to the 80 from before the trip.
    trips->RecoverInputContact();
    control->CheckPurchasePower(TimeStamp::Now(), "0107", "01", "601202", 0, 7, 600);
    EXPECT_EQ(2, control->GetOutputRate());
    // The fixture does not clear this second history, so the test empties it itself.
    EXPECT_TRUE(ORHistoryDatabase::GetInstance()->DeleteAllORHistory());
}

// A reading whose state check came before a UPR trip used to raise the rate
// again after the trip had set it to 0.
TEST_F(SelfConsumptionControlTest, AReadingCheckedBeforeAUprTripDoesNotRaiseTheRateAfterIt)
{
    Control control;
    ASSERT_NO_FATAL_FAILURE(InitExample(control));
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());
    control.SetOutputRate(90);
    std::atomic<int> state{0};
    std::atomic<bool> tripped{false};
    BackwardFlowStateProvider::Install([&] {
        BackwardFlowStateProvider::State snapshot;
        // The state is copied before the trip below runs. The first caller therefore still gets
        // state 0 with control allowed, although the trip is over by the time it gets the answer.
        snapshot.state = state.load();
        snapshot.outputControlAllowed = snapshot.state == 0;
        // The whole trip runs between the reading's first check and its step.
        if (!tripped.exchange(true)) {
            std::thread trip([&] {
                state.store(3);
                control.CheckAutoReboot();
            });
            // Waiting here means that the control must not hold a lock that CheckAutoReboot needs
            // while it asks for the state; otherwise the test would hang.
            trip.join();
        }
        return snapshot;
    });
    LogCapture log;
    control.CheckPurchasePower(Epoch(1700000000), "0107", "01", "601202", 0, 7, 600);
    // A step based on the outdated first answer would leave a rate above 0, for example 0 + 2 = 2,
    // and a second row in the history.
    EXPECT_EQ(0, control.GetOutputRate());
    EXPECT_EQ("0:0", History());
    EXPECT_TRUE(log.Contains("Auto reboot Yes state:3")) << log.Text();
    // The first answer said state 0, so this line can only come from a second look at the state
    // before the step is made.
    EXPECT_TRUE(log.Contains(" Contact Input Occurring state:3")) << log.Text();
}

// The same on two threads with the backward-flow state itself, many times
// over (run it under ThreadSanitizer too).
TEST_F(SelfConsumptionControlTest, AReadingRacingAUprTripNeverLeavesARateAboveZero)
{
    Control control;
    ASSERT_NO_FATAL_FAILURE(InitExample(control));
    // The history is not cleared between rounds. That does no harm to the check, since it looks
    // only at the newest row.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SetState(0);
        // From 90, five steps of 2 reach 100, so the eight readings can also run into the upper
        // bound before the trip arrives.
        control.SetOutputRate(90);
        // Both threads spin on this flag, so they start close together and the trip can fall
        // between any two readings.
        std::atomic<bool> go{false};
        std::thread readings([&] {
            while (!go.load()) {
            }
            for (int n = 0; n < 8; ++n)
                control.CheckPurchasePower(TimeStamp::Now(), "0107", "01", "601202", 0, 7, 600);
        });
        std::thread trip([&] {
            while (!go.load()) {
            }
            // As the backward-flow state does it: the state first, then the check.
            SetState(3);
            control.CheckAutoReboot();
        });
        go.store(true);
        readings.join();
        trip.join();
        // Whichever thread finishes last, the rate must be 0: readings before the trip are
        // overruled by it, and readings after it are suspended.
        ASSERT_EQ(0, control.GetOutputRate());
        OutputControlHistoryDataList latest;
        OCHistoryDatabase::GetInstance()->GetLatestOutputControlHistory(latest);
        // The size is asserted first because front() on an empty list is undefined.
        ASSERT_EQ(1u, latest.size());
        // The newest row must agree with the rate. A raised rate recorded after the trip's zero
        // would show up here even if the rate itself were right.
        ASSERT_EQ(0, latest.front()->rate);
    }
}

} // namespace
} // namespace test
} // namespace tarn
