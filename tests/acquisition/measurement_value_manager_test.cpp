/*
 * Checks how a registry of measurement devices answers lookups by device name and class key.
 * Device() builds a device from branch and item pairs, a Registry takes it, and Listed() flattens
 * the returned values into strings, so one comparison covers contents, labels and order. The
 * labels are not given to the builder: a Get lookup writes them into the values for the class
 * asked for, while a Visit passes them to the callback. Further tests cover snapshots, the sample
 * a value holds, item tables, a device made from a definition, and use from several threads.
 */
#include "acquisition/measurement_value_manager.h"

#include "common/constants.h"
#include "device/device_operation_factory.h"
#include "support/test_support.h"

#include <Poco/Timestamp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarn {
namespace {

// A registry of its own for each test.
class Registry : public MeasurementValueManager
{
public:
    Registry() = default;
};

// The name is given to the device and to each of its values, and the unit is kW whatever the item
// is. In a pair the branch comes first and the item second. The order of the pairs matters,
// because values of one item are listed in the order they were added.
std::shared_ptr<MeasurementDevice> Device(const std::string& name,
                                          const std::vector<std::pair<std::string, std::string>>& branchAndItem)
{
    auto device = std::make_shared<MeasurementDevice>(name);
    for (const auto& entry : branchAndItem)
        device->AddMeasurementValue(std::make_shared<MeasurementValue>(name, entry.first, entry.second, "kW"));
    return device;
}

// "branch item name" of every value the registry returns.
std::vector<std::string> Listed(const MeasurementDevice::ValueList& values)
{
    // The label is read from the value itself, which the registry shares with the caller. Call
    // this before the next lookup on the same registry: a lookup for another class overwrites the
    // label, as 301202 gets one name for PMP and another for the universal meter.
    std::vector<std::string> texts;
    for (const auto& value : values)
        texts.push_back(value->GetBranchNumber() + " " + value->GetItemCode() + " " + value->GetDisplayName());
    return texts;
}

TEST(MeasurementValueManagerTest, LooksUpTheCatalogueItemsOfTheClassAskedFor)
{
    Registry registry;
    // Values added in another order than the catalogue's; "00" stands as "01";
    // "111210" is not in the catalogue of any class.
    registry.AddMeasurementDevice(Device("0102", {{"01", "603202"}, {"00", "301202"}, {"01", "111210"}}));
    // 101100 is added last here but must be listed first for the PCS class, since catalogue order
    // goes before the order of adding.
    registry.AddMeasurementDevice(Device("0103", {{"01", "111202"}, {"02", "111202"}, {"01", "101100"}}));

    struct Case
    {
        std::string name;
        std::string classKey;
        // True when both the device name and the class key are known, even if nothing is listed.
        // An unknown device, an unknown class and an empty class key give false.
        bool found;
        std::vector<std::string> listed;
    };
    // In the first case the device got 603202, 301202 and 111210. The PMP listing puts 301202
    // first, with branch 01 for the stored "00", then 603202, and drops 111210.
    const std::vector<Case> cases = {
        {"0102", kDeviceClassPmp, true, {"01 301202 入力電力", "01 603202 積算電力量"}},
        {"0102", kEchoTypeUniversalMeter, true, {"01 301202 出力電力 (PV2)"}},
        // Two branches of one item are listed in the order they were added.
        {"0103", kDeviceClassPcs, true, {"01 101100 入力電圧", "01 111202 出力電力", "02 111202 出力電力"}},
        {"0103", kEchoTypeHouseHoldSolarPowerGeneration, true, {"01 111202 出力電力 (PV1)", "02 111202 出力電力 (PV1)"}},
        // A class the device has no item of: found, nothing listed.
        {"0103", kEchoTypeStorageBattery, true, {}},
        {"0199", kDeviceClassPcs, false, {}},
        {"0102", "SmartMeter", false, {}},
        {"0102", "", false, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " [" + c.name + "] [" + c.classKey + "]");
        // A new list for each case, so values left from an earlier case cannot turn up where an
        // empty list is expected.
        MeasurementDevice::ValueList list;
        EXPECT_EQ(registry.GetDeviceMeasurementValues(c.name, c.classKey, list), c.found);
        EXPECT_EQ(Listed(list), c.listed);
    }
}

// The measurement page labelled every value it listed at every request,
// taking each value's lock twice more per row.
TEST(MeasurementValueManagerTest, VisitingListsWhatGettingListsAndLabelsNothing)
{
    // 301202 stands under two branches, so the order within one item is compared too, and 111210
    // checks that an item outside the catalogue is passed over.
    const std::vector<std::pair<std::string, std::string>> items = {
        {"01", "603202"}, {"00", "301202"}, {"01", "111210"}, {"02", "301202"}};
    // The first two classes list something, PCS is a known class without an item on this device,
    // and the last two are unknown.
    const std::vector<std::string> classes = {kDeviceClassPmp, kEchoTypeUniversalMeter, kDeviceClassPcs, "", "None"};
    for (std::size_t i = 0; i < classes.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " [" + classes[i] + "]");
        // Visiting and getting use separate registries. Get writes labels into the values, so with
        // a shared one the check for empty labels inside the visitor would fail from the second
        // class on.
        Registry visited;
        visited.AddMeasurementDevice(Device("0102", items));
        std::vector<std::string> seen;
        const bool found = visited.VisitDeviceMeasurementValues(
            "0102", classes[i], [&seen](const std::shared_ptr<MeasurementValue>& value, const std::string& name) {
                seen.push_back(value->GetBranchNumber() + " " + value->GetItemCode() + " " + name);
                EXPECT_EQ(value->GetDisplayName(), "");
            });
        Registry got;
        got.AddMeasurementDevice(Device("0102", items));
        MeasurementDevice::ValueList list;
        EXPECT_EQ(found, got.GetDeviceMeasurementValues("0102", classes[i], list));
        // One side holds the name passed to the visitor and the other the label stored by Get, so
        // this compares names and order of both ways.
        EXPECT_EQ(seen, Listed(list));
        // For an unknown device the visitor must not be called at all; a call would fail the test.
        EXPECT_FALSE(visited.VisitDeviceMeasurementValues(
            "0199", classes[i], [](const std::shared_ptr<MeasurementValue>&, const std::string&) { ADD_FAILURE(); }));
    }
}

TEST(MeasurementValueManagerTest, CatalogueOfEveryClassInOrder)
{
    // The class keys are written out as text instead of taken from the constants, which pins the
    // text that callers may pass.
    const std::vector<std::pair<std::string, std::vector<std::string>>> classes = {
        {"PCS",
         {"101100 入力電圧", "101101 入力電流", "101102 入力電力", "111200 出力電圧", "111201 出力電流",
          "111202 出力電力", "114202 積算電力量"}},
        {"IrradiationMeter", {"401006 日射", "431005 温度"}},
        {"UniversalMeter", {"301202 出力電力 (PV2)"}},
        {"PMP", {"301202 入力電力", "603202 積算電力量"}},
        {"HouseHoldSolarPowerGeneration",
         {"111202 出力電力 (PV1)", "113202 積算電力量 (PV1)", "311202 売買電力", "321202 消費電力"}},
        {"StorageBattery", {"701102 充放電電力", "721034 残量"}},
    };
    for (const auto& entry : classes) {
        SCOPED_TRACE(entry.first);
        // A device with a value of every item of the class.
        std::vector<std::pair<std::string, std::string>> items;
        std::vector<std::string> expected;
        for (const auto& row : entry.second) {
            // The first six characters of a row are the item code: "101100 入力電圧" gives the item
            // 101100 and the expected line "01 101100 入力電圧". The items go in already in catalogue
            // order; the lookup test above is the one that mixes them.
            items.emplace_back("01", row.substr(0, 6));
            expected.push_back("01 " + row);
        }
        Registry registry;
        registry.AddMeasurementDevice(Device("0201", items));
        MeasurementDevice::ValueList list;
        ASSERT_TRUE(registry.GetDeviceMeasurementValues("0201", entry.first, list));
        EXPECT_EQ(Listed(list), expected);
    }
}

TEST(MeasurementValueManagerTest, OneDevicePerNameTheLaterReplacing)
{
    Registry registry;
    // A null device must be ignored and leave the registry usable for the calls below.
    registry.AddMeasurementDevice(nullptr);
    registry.AddMeasurementDevice(Device("0101", {{"01", "111202"}}));
    // Taken between the two registrations of 0101, so it has to keep the device with 111202.
    const MeasurementValueManager::Snapshot before = registry.GetSnapshot();
    // The later device replaces the earlier one as a whole. Their values are not merged, so 111202
    // is gone from the registry's listing.
    registry.AddMeasurementDevice(Device("0101", {{"01", "101100"}}));
    registry.AddMeasurementDevice(Device("0102", {{"01", "101100"}}));
    MeasurementDevice::ValueList list;
    ASSERT_TRUE(registry.GetDeviceMeasurementValues("0101", kDeviceClassPcs, list));
    EXPECT_EQ(Listed(list), std::vector<std::string>{"01 101100 入力電圧"});
    // A snapshot lists the devices as they were when it was taken.
    std::vector<std::string> seen;
    // The callback appends to one vector over several visits, which is why the last comparison
    // expects the rows of both snapshots.
    const auto visit = [&seen](const std::shared_ptr<MeasurementValue>& value, const std::string& name) {
        seen.push_back(value->GetItemCode() + " " + name);
    };
    EXPECT_TRUE(before.VisitDeviceMeasurementValues("0101", kDeviceClassPcs, visit));
    EXPECT_FALSE(before.VisitDeviceMeasurementValues("0102", kDeviceClassPcs, visit));
    EXPECT_EQ(seen, std::vector<std::string>{"111202 出力電力"});
    EXPECT_TRUE(registry.GetSnapshot().VisitDeviceMeasurementValues("0102", kDeviceClassPcs, visit));
    EXPECT_EQ(seen, (std::vector<std::string>{"111202 出力電力", "101100 入力電圧"}));
}

TEST(MeasurementValueManagerTest, ValueKeepsItsLatestSampleAndBranch)
{
    // Branch "00" becomes "01" when the value is built, not first when it is looked up.
    MeasurementValue value("0101", "00", "111202", "W");
    EXPECT_EQ(value.GetBranchNumber(), "01");
    // Both variables start with something other than the expected result, so the checks prove that
    // GetSample overwrites them with an empty time and 0.0 when there is no sample.
    TimeStampPtr time = TimeStamp::Now();
    double sample = -1.0;
    value.GetSample(time, sample);
    EXPECT_FALSE(time);
    EXPECT_EQ(sample, 0.0);
    EXPECT_EQ(value.GetDisplayName(), "");

    Poco::Timestamp plain(0);
    EXPECT_FALSE(value.LoadSample(plain, sample));

    const TimeStampPtr at = TimeStamp::ParseDateTimeString("2024-01-05 10:00:00");
    value.SetValue(at, 12.5);
    value.GetSample(time, sample);
    // This compares pointers: GetSample hands back the very time object that was set. LoadSample
    // instead fills a plain timestamp and reports a missing sample through its return value.
    EXPECT_EQ(time, at);
    EXPECT_EQ(sample, 12.5);
    sample = -1.0;
    ASSERT_TRUE(value.LoadSample(plain, sample));
    EXPECT_EQ(plain, at->GetTimestamp());
    EXPECT_EQ(sample, 12.5);
    // A sample without a time reads as none, as GetSample's empty time.
    value.SetValue(nullptr, 3.0);
    EXPECT_FALSE(value.LoadSample(plain, sample));

    MeasurementDevice device("0101");
    device.AddMeasurementValue(nullptr);
    auto shared = std::make_shared<MeasurementValue>("0101", "00", "111202", "W");
    device.AddMeasurementValue(shared);
    EXPECT_EQ(device.GetMeasurementValue("01", "111202"), shared);
    // The value is stored under its branch "01", and the lookup does not convert its argument, so
    // asking for "00" finds nothing.
    EXPECT_FALSE(device.GetMeasurementValue("00", "111202"));
    EXPECT_FALSE(device.GetItemValues("101100", "x"));
}

// A reader's table of a device's items stays as it was taken; values added
// later are in the tables taken after.
TEST(MeasurementValueManagerTest, ItemTableTakenStaysAsItWas)
{
    MeasurementDevice device("0101");
    // Taken before any value was added; the table must exist and be empty, not null.
    const auto empty = device.GetItemTable();
    auto first = std::make_shared<MeasurementValue>("0101", "01", "111202", "W");
    auto second = std::make_shared<MeasurementValue>("0101", "02", "111202", "W");
    device.AddMeasurementValue(first);
    const auto one = device.GetItemTable();
    device.AddMeasurementValue(second);
    const auto two = device.GetItemTable();
    EXPECT_TRUE(empty->empty());
    ASSERT_EQ(one->count("111202"), 1u);
    // The second value was added after this table was taken, so adding must not change a table
    // already handed out.
    EXPECT_EQ(one->at("111202"), MeasurementDevice::ValueList{first});
    ASSERT_EQ(two->count("111202"), 1u);
    EXPECT_EQ(two->at("111202"), (MeasurementDevice::ValueList{first, second}));
    EXPECT_EQ(device.GetMeasurementValue("02", "111202"), second);
}

// The entries a device definition makes are found under the physical id.
TEST(MeasurementValueManagerTest, DefinitionFillsTheCatalogueEntryOfItsDevice)
{
    const auto definition = DeviceOperationFactory::CreateDeviceOperation(
        "0103", test::FixturePath("devices/tarn_power_tp55k_rtu.xml"));
    ASSERT_TRUE(definition);
    Registry registry;
    registry.AddMeasurementDevice(definition->CreateMeasurementDevice("PCS-1", "0103"));
    MeasurementDevice::ValueList list;
    ASSERT_TRUE(registry.GetDeviceMeasurementValues("0103", kDeviceClassPcs, list));
    // The PCS catalogue also has 111200 and 111201; this definition makes no values for them, so
    // they are left out of the listing.
    EXPECT_EQ(Listed(list), (std::vector<std::string>{"01 101100 入力電圧", "01 101101 入力電流", "01 101102 入力電力",
                                                      "01 111202 出力電力", "01 114202 積算電力量"}));
    // "PCS-1" is only the other argument given to CreateMeasurementDevice and not a key of the
    // registry.
    EXPECT_FALSE(registry.GetDeviceMeasurementValues("PCS-1", kDeviceClassPcs, list));
}

// Registration, sample updates and page reads from several threads at once.
TEST(MeasurementValueManagerTest, RegistrationUpdatesAndReadsDoNotRace)
{
    Registry registry;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Each round swaps in a new device while others read. A reader may still hold values of the
    // replaced device, which its shared pointers keep alive.
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i)
            registry.AddMeasurementDevice(Device("0101", {{"01", "111202"}, {"01", "114202"}}));
    });
    threads.emplace_back([&] {
        while (!stop.load()) {
            MeasurementDevice::ValueList list;
            if (registry.GetDeviceMeasurementValues("0101", kDeviceClassPcs, list)) {
                for (const auto& value : list) {
                    TimeStampPtr time;
                    double sample = 0.0;
                    value->GetSample(time, sample);
                    // Each sample's value is its time's seconds: never torn.
                    if (time) {
                        EXPECT_EQ(sample, static_cast<double>(TimeStamp::GetEpochTime(time)));
                    }
                    // Nor when read without the lock.
                    Poco::Timestamp plain(0);
                    if (value->LoadSample(plain, sample)) {
                        EXPECT_EQ(sample, static_cast<double>(plain.epochTime()));
                    }
                }
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        MeasurementDevice::ValueList list;
        if (registry.GetDeviceMeasurementValues("0101", kDeviceClassPcs, list)) {
            // The time is i seconds after the epoch in microseconds, and the value is i: for i = 7
            // the time is 7000000 and the value 7.0. The reader can thus tell a mixed pair from
            // the sample alone.
            auto time = std::make_shared<TimeStamp>(Poco::Timestamp(static_cast<Poco::Timestamp::TimeVal>(i) * 1000000));
            // front() needs a non-empty list. Each device registered under 0101 has two PCS items,
            // so a successful lookup lists at least one.
            list.front()->SetValue(time, static_cast<double>(i));
        }
    }
    // The registering thread ends by itself after 200 rounds. The reader runs until stop is set,
    // so joining it before that would hang the test.
    threads.front().join();
    stop.store(true);
    threads.back().join();
}

} // namespace
} // namespace tarn
