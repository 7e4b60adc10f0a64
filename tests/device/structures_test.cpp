/*
 * Checks how structure definitions are loaded from XML fragments and how their Add, Divide and
 * Array kinds turn a register reply into reported values. A test builds its fragment as text,
 * parses and loads it, then decodes a hex frame against a fake device and compares the reported
 * tuples. Loading can give a null pointer, so each test asserts the result before it decodes.
 * Decoding an Array moves its item from element to element, so some tests also look at the state
 * left behind in the loaded structures.
 */
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "definition_test_support.h"
#include "device/structure_info.h"
#include "device/structures.h"
#include "fake_device.h"
#include "variable_maker.h"

namespace tarn {
namespace test {
namespace {

// Null comes back in two ways: a fragment that does not parse is recorded as a test failure here,
// while a null from Structures::Load is passed on silently. Callers therefore assert the pointer
// before using it.
std::unique_ptr<Structures> LoadStructures(const std::string& body)
{
    const auto root = ParseDefinition("lggrdev:Structures", body);
    if (!root) {
        ADD_FAILURE() << "fragment does not parse: " << body;
        return nullptr;
    }
    return Structures::Load(*root);
}

// The attribute text is inserted unescaped, so callers quote the values themselves. Results can be
// joined with + to put several sibling structures into one body.
std::string Structure(const std::string& attributes, const std::string& items)
{
    return "<lggrdev:StructureInfo " + attributes + ">" + items + "</lggrdev:StructureInfo>";
}

// Joined items keep their textual order, which matters for Divide: the first item is the dividend
// and the second the divisor.
std::string Item(const std::string& attributes)
{
    return "<lggrdev:VariableInfo " + attributes + "/>";
}

using Reported = std::tuple<std::string, std::string, int, double, std::string>;

// The device is created afresh on each call, so the result holds only what this one frame caused.
// The structures are taken by non-const reference because decoding changes the items while it
// runs, and a test may inspect them afterwards.
std::vector<Reported> Decode(Structures& structures, const std::string& frame, int baseAddress)
{
    FakeDevice device;
    const auto data = Bytes(frame);
    // baseAddress is the register number of the first byte in the frame, and a register is two
    // bytes. With base 0, an item at address 1 starts at byte 2.
    structures.SetMeasurementData(device, data.data(), data.size(), baseAddress);
    std::vector<Reported> reported;
    for (const auto& value : device.values) {
        reported.emplace_back(value.branchNumber, value.measurementId, value.scaleFactor, value.value, value.unit);
    }
    return reported;
}

// Used only in failure messages, where a size mismatch alone would not tell which values were
// reported.
std::string Describe(const std::vector<Reported>& reported)
{
    std::string text;
    for (const auto& r : reported) {
        text += " (" + std::get<0>(r) + " " + std::get<1>(r) + " " + std::to_string(std::get<2>(r)) + " " +
                std::to_string(std::get<3>(r)) + " " + std::get<4>(r) + ")";
    }
    return text;
}

// Two neighbouring registers with two decimals each: the frame 03 E8 00 EA gives A = 1000 / 100 =
// 10.00 and B = 234 / 100 = 2.34.
const std::string kTwoItems = Item("Type='uint16' Name='A' Address='0' ScaleFactor='2'") +
                              Item("Type='uint16' Name='B' Address='1' ScaleFactor='2'");

TEST(StructuresTest, ComputesAddAndDivide)
{
    struct Case
    {
        std::string structure;
        std::string frame;
        // Empty when the structure must report nothing.
        std::vector<Reported> reported;
    };
    // The reported value is the result times ten to the power of the structure's ScaleFactor,
    // which counts as 1 when absent: 12.34 becomes 123.4, but stays 12.34 with ScaleFactor 0.
    // Divide gives 10.00 / 2.50 = 4.0 for 03 E8 00 FA and refuses a third item. Without a
    // MeasurementId there is no code to report under, so the Add row lacking one expects nothing.
    // StructureType is matched with its case, hence the row with a lower-case add.
    const std::vector<Case> cases = {
        // 10.00 + 2.34 without a ScaleFactor: scaled up by one decimal
        {Structure("Name='S' StructId='1' StructureType='Add' MeasurementId='103202' Unit='kW'", kTwoItems),
         "03 E8 00 EA", {{"00", "103202", 1, 123.4, "kW"}}},
        {Structure("Name='S' StructId='1' StructureType='Add' MeasurementId='103202' ScaleFactor='0'", kTwoItems),
         "03 E8 00 EA", {{"00", "103202", 0, 12.34, ""}}},
        // units are converted before adding: 500 w is 0.5
        {Structure("Name='S' StructId='1' StructureType='Add' MeasurementId='103202' ScaleFactor='0'",
                   Item("Type='uint16' Name='A' Address='0' Unit='w'") + Item("Type='uint16' Name='B' Address='1'")),
         "01 F4 00 02", {{"00", "103202", 0, 2.5, ""}}},
        // an item beyond the received block abandons the structure
        {Structure("Name='S' StructId='1' StructureType='Add' MeasurementId='103202'", kTwoItems), "03 E8", {}},
        {Structure("Name='S' StructId='1' StructureType='Add'", kTwoItems), "03 E8 00 EA", {}},
        {Structure("Name='S' StructId='1' StructureType='Divide' MeasurementId='103202' ScaleFactor='0'", kTwoItems),
         "03 E8 00 FA", {{"00", "103202", 0, 4.0, ""}}},
        {Structure("Name='S' StructId='1' StructureType='Divide' MeasurementId='103202'",
                   kTwoItems + Item("Type='uint16' Name='C' Address='2'")),
         "03 E8 00 FA 00 01", {}},
        {Structure("Name='S' StructId='1' StructureType='Divide' MeasurementId='103202'", kTwoItems), "03 E8", {}},
        // a zero divisor has no quotient to report
        {Structure("Name='S' StructId='1' StructureType='Divide' MeasurementId='103202'", kTwoItems), "03 E8 00 00",
         {}},
        // paired item codes are reported under both codes
        {Structure("Name='S' StructId='1' StructureType='Add' MeasurementId='603202' ScaleFactor='0'", kTwoItems),
         "00 64 00 C8", {{"00", "603202", 0, 3.0, ""}, {"00", "604202", 0, 3.0, ""}}},
        {Structure("Name='S' StructId='1' StructureType='Divide' MeasurementId='113202' ScaleFactor='0'", kTwoItems),
         "00 64 00 C8", {{"00", "113202", 0, 0.5, ""}, {"00", "114202", 0, 0.5, ""}}},
        // other or missing kinds compute nothing
        {Structure("Name='S' StructId='1' StructureType='add' MeasurementId='103202'", kTwoItems), "03 E8 00 EA", {}},
        {Structure("Name='S' StructId='1' StructureType='Multiply' MeasurementId='103202'", kTwoItems),
         "03 E8 00 EA", {}},
        {Structure("Name='S' StructId='1' MeasurementId='103202'", kTwoItems), "03 E8 00 EA", {}},
        {Structure("Name='S' StructId='1' StructureType='Add' MeasurementId='103202'", ""), "03 E8 00 EA", {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.structure + " [" + c.frame + "]");
        const auto structures = LoadStructures(c.structure);
        ASSERT_TRUE(structures);
        const auto reported = Decode(*structures, c.frame, 0);
        // Asserted rather than expected, because the loop below indexes both vectors with the same
        // k.
        ASSERT_EQ(reported.size(), c.reported.size()) << Describe(reported);
        for (size_t k = 0; k < reported.size(); ++k) {
            EXPECT_EQ(std::get<0>(reported[k]), std::get<0>(c.reported[k]));
            EXPECT_EQ(std::get<1>(reported[k]), std::get<1>(c.reported[k]));
            EXPECT_EQ(std::get<2>(reported[k]), std::get<2>(c.reported[k]));
            // Scaled decimals such as 12.34 have no exact binary form, so the value is compared
            // with a tolerance.
            EXPECT_NEAR(std::get<3>(reported[k]), std::get<3>(c.reported[k]), 1e-9);
            EXPECT_EQ(std::get<4>(reported[k]), std::get<4>(c.reported[k]));
        }
    }
}

// In an Array the measurement code comes from the item, so the structure here has no
// MeasurementId. Element n is reported under branch n, counted from 01.
TEST(StructuresTest, ArrayReportsEachElementUnderItsBranch)
{
    struct Case
    {
        std::string item;
        int baseAddress;
        std::string frame;
        std::vector<std::pair<std::string, double>> reported;
    };
    // An element advances the address by its own size in registers: three uint32 values from
    // address 100 sit at 100, 102 and 104. In the last row the four uint16 elements sit at 98 to
    // 101 while the block starts at 100, so the first two are skipped and the third reads 00 07 as
    // branch 03.
    const std::vector<Case> cases = {
        {Item("Type='uint32' Name='P' MeasurementId='103202' Address='100' Number='3'"), 100,
         "00 00 00 01 00 00 00 02 00 00 00 03", {{"01", 1}, {"02", 2}, {"03", 3}}},
        // items without an item code or a Number are no array
        {Item("Type='uint32' Name='P' Address='100' Number='3'"), 100, "00 00 00 01 00 00 00 02 00 00 00 03", {}},
        {Item("Type='uint32' Name='P' MeasurementId='103202' Address='100'"), 100, "00 00 00 01", {}},
        {Item("Type='uint32' Name='P' MeasurementId='103202' Address='100' Number='x'"), 100, "00 00 00 01", {}},
        // elements before the block are skipped, the rest keep their numbers
        {Item("Type='uint16' Name='P' MeasurementId='103202' Address='98' Number='4'"), 100, "00 07 00 08",
         {{"03", 7}, {"04", 8}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.item + " [" + c.frame + "]");
        const auto structures =
            LoadStructures(Structure("Name='S' StructId='1' StructureType='Array'", c.item));
        ASSERT_TRUE(structures);
        const auto reported = Decode(*structures, c.frame, c.baseAddress);
        ASSERT_EQ(reported.size(), c.reported.size()) << Describe(reported);
        for (size_t k = 0; k < reported.size(); ++k) {
            EXPECT_EQ(std::get<0>(reported[k]), c.reported[k].first);
            EXPECT_EQ(std::get<3>(reported[k]), c.reported[k].second);
        }
        // the item is put back where it was
        const auto& item = structures->GetStructureInfos().at(0)->GetItems().at(0);
        // The Address attribute keeps the text of the definition, so it supplies the expected
        // address for each row. An item left on its last element would make the next reply decode
        // from the wrong register.
        EXPECT_EQ(item->GetAddress(), StringUtil::ToInt(item->GetAttribute("Address")));
    }
}

TEST(StructuresTest, ArrayItemReturnsToItsAddressAndBranchZero)
{
    const auto structures = LoadStructures(Structure(
        "Name='S' StructId='1' StructureType='Array'",
        Item("Type='uint32' Name='P' MeasurementId='103202' Address='100' Number='3'")));
    ASSERT_TRUE(structures);
    // The result is dropped on purpose: this call only walks the item through branches 01 to 03,
    // so that the checks below can see whether address and branch were reset.
    Decode(*structures, "00 00 00 01 00 00 00 02 00 00 00 03", 100);
    const auto& item = structures->GetStructureInfos().at(0)->GetItems().at(0);
    EXPECT_EQ(item->GetAddress(), 100);
    EXPECT_EQ(item->GetBranchNumber(), "00");
}

// Fault: one-byte array items step 0 registers, so every element reads the same register.
TEST(StructuresTest, ArrayOfOneByteItemsStepsOneRegister)
{
    const auto structures = LoadStructures(Structure(
        "Name='S' StructId='1' StructureType='Array'",
        Item("Type='char' Name='C' MeasurementId='103202' Address='100' Number='3'")));
    ASSERT_TRUE(structures);
    // A one-byte value is the second byte of its register, so the registers 100 to 102 yield 0A,
    // 0B and 0C, that is 10, 11 and 12.
    const auto reported = Decode(*structures, "00 0A 00 0B 00 0C", 100);
    ASSERT_EQ(reported.size(), 3u) << Describe(reported);
    EXPECT_EQ(std::get<3>(reported[0]), 10);
    EXPECT_EQ(std::get<3>(reported[1]), 11);
    EXPECT_EQ(std::get<3>(reported[2]), 12);
}

// Fault: an element count from the definition is walked in full, however little the reply holds.
TEST(StructuresTest, ArrayCountIsBoundedByTheReply)
{
    // The first array starts inside the reply and runs far past its end. The second starts at the
    // lowest int, and its last element would sit at -2147483648 + 2147483646 = -2, still before
    // register 0, so it contributes nothing.
    const auto structures = LoadStructures(
        Structure("Name='S' StructId='1' StructureType='Array'",
                  Item("Type='uint16' Name='P' MeasurementId='103202' Address='0' Number='2147483647'")) +
        Structure("Name='T' StructId='2' StructureType='Array'",
                  Item("Type='uint16' Name='Q' MeasurementId='104202' Address='-2147483648' Number='2147483647'")));
    ASSERT_TRUE(structures);
    const auto reported = Decode(*structures, "00 01 00 02 00 03", 0);
    // Six bytes hold three uint16 elements, all of them from the first array.
    ASSERT_EQ(reported.size(), 3u) << Describe(reported);
    EXPECT_EQ(std::get<0>(reported[2]), "03");
    EXPECT_EQ(std::get<3>(reported[2]), 3);
}

TEST(StructuresTest, LoadsStructuresWithNameAndId)
{
    // Load gives null when the root element is not lggrdev:Structures, even if the structure
    // inside is well formed.
    const auto wrong = ParseDefinition("lggrdev:Variables", Structure("Name='S' StructId='1'", kTwoItems));
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(Structures::Load(*wrong));

    // Has to exist before the load, since the warnings about malformed numbers are written while
    // the definition is read.
    LogCapture log;
    const auto structures = LoadStructures(
        Structure("Name='Sum' StructId='7' StructureType='Add' MeasurementId='103202' Unit='kW' ScaleFactor='2'",
                  kTwoItems + Item("Name='NoType'") + Item("Type='bogus'")) +
        Structure("StructId='8'", kTwoItems) + Structure("Name='NoId'", kTwoItems) +
        "<lggrdev:Other Name='X' StructId='9'/>" +
        Structure("Name='Odd' StructId='x1' StructureType='Add' MeasurementId='105202' ScaleFactor='abc'",
                  kTwoItems));
    ASSERT_TRUE(structures);
    const auto& infos = structures->GetStructureInfos();
    // Only Sum and Odd survive: a structure needs both Name and StructId, and the element of
    // another kind is passed over. Survivors keep their order in the definition.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0]->GetName(), "Sum");
    EXPECT_EQ(infos[0]->GetStructId(), 7);
    EXPECT_EQ(infos[0]->GetStructureType(), "Add");
    EXPECT_EQ(infos[0]->GetMeasurementId(), "103202");
    EXPECT_EQ(infos[0]->GetUnit(), "kW");
    EXPECT_EQ(infos[0]->GetScaleFactor(), "2");
    // The item without a Type and the one with an unknown Type are dropped, leaving the two from
    // kTwoItems.
    EXPECT_EQ(infos[0]->GetItems().size(), 2u);
    // The id x1 is no decimal integer, so it falls back to 0 and the structure is still kept.
    EXPECT_EQ(infos[1]->GetStructId(), 0);
    const std::string& text = log.Text();
    EXPECT_NE(text.find("[WARN] StructureInfo not a decimal integer, StructId is 0. [Odd] [x1]"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[WARN] StructureInfo not a decimal integer, ScaleFactor is 1. [Odd] [abc]"),
              std::string::npos)
        << text;

    // a malformed scale factor still decodes, with scale 1
    const auto reported = Decode(*structures, "00 64 00 C8", 0);
    ASSERT_EQ(reported.size(), 2u) << Describe(reported);
    // The items are 1.00 and 2.00, and their sum 3.00 times ten gives 30.0 under the fallback
    // scale of 1. The structure's other malformed attribute does not stop the decoding either.
    EXPECT_EQ(reported[1], Reported("00", "105202", 1, 30.0, ""));

    std::vector<std::string> items;
    // Announces the values by branch, code and unit without needing a reply. The entries follow
    // the order of the structures, and a missing Unit comes out as an empty string.
    structures->CreateMeasurementValues(
        [&items](const std::string& branch, const std::string& code, const std::string& unit) {
            items.push_back(branch + "/" + code + "/" + unit);
        });
    EXPECT_EQ(items, (std::vector<std::string>{"00/103202/kW", "00/105202/"}));
}

} // namespace
} // namespace test
} // namespace tarn
