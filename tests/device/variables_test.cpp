/*
 * Loads variable definitions from XML fragments and checks what the resulting collection does with
 * them: lookup by name and address, branch numbering, decoding of register frames, and evaluation
 * of errors. Most tests go from Info through LoadVariables to Decode or EvaluateErrors, with the
 * frame's first register given as the base address. Several outcomes depend on the order of the
 * elements, because the first variable at an address is the one found there. Paired item codes and
 * bit fields are the two cases where variables sharing an address work together.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "definition_test_support.h"
#include "device/variable/variable_bit.h"
#include "device/variable/variable_bitfield16.h"
#include "device/variables.h"
#include "fake_device.h"
#include "variable_maker.h"
#include "support/dynamic_type.h"

namespace tarn {
namespace test {
namespace {

// A parse error is recorded with ADD_FAILURE because the fatal ASSERT macros cannot be used in a
// function that returns a value. The caller's ASSERT_TRUE then stops the test on the null pointer,
// which is also what a refused root element gives.
std::unique_ptr<Variables> LoadVariables(const std::string& body)
{
    const auto root = ParseDefinition("lggrdev:Variables", body);
    if (!root) {
        ADD_FAILURE() << "fragment does not parse: " << body;
        return nullptr;
    }
    return Variables::Load(*root);
}

// One VariableInfo element; attributes as written in a definition file.
std::string Info(const std::string& attributes)
{
    return "<lggrdev:VariableInfo " + attributes + "/>";
}

using Reported = std::tuple<std::string, std::string, double>;  // branch, item code, value

// The device is taken by value, so each call works on its own copy and a caller's ignoredAddresses
// come along with it. The results keep the order in which they were reported, and the tests
// compare that order too.
std::vector<Reported> Decode(Variables& variables, const std::string& frame, int baseAddress,
                             FakeDevice device = FakeDevice())
{
    const auto data = Bytes(frame);
    variables.SetMeasurementData(device, data.data(), data.size(), baseAddress);
    std::vector<Reported> reported;
    for (const auto& value : device.values) {
        reported.emplace_back(value.branchNumber, value.measurementId, value.value);
    }
    return reported;
}

// A template, so that one helper serves the lists at an address, the error lists and the bit
// variables of a field. The order is kept.
template <class List>
std::vector<std::string> Names(const List& list)
{
    std::vector<std::string> names;
    for (const auto& variable : list) {
        names.push_back(variable->GetName());
    }
    return names;
}

TEST(VariablesTest, LoadsOnlyItsOwnElementAndSkipsRefusedChildren)
{
    // The child would be valid, so the null result can only be due to the name of the root
    // element.
    const auto wrong = ParseDefinition("lggrdev:Structures", Info("Type='uint16' Name='A'"));
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(Variables::Load(*wrong));

    // Has to exist before the load, since the message about the unknown type is written while
    // loading.
    LogCapture log;
    // Only A and E are accepted. B has a type name that differs in case, C has no type, and D sits
    // in an element of another name. E comes last to show that a refused child does not end the
    // load.
    const auto variables = LoadVariables(Info("Type='uint16' Name='A' Address='1'") +
                                         Info("Type='Uint16' Name='B' Address='2'") +
                                         Info("Name='C' Address='3'") +
                                         "<lggrdev:Other Type='uint16' Name='D' Address='4'/>" +
                                         Info("Type='int16' Name='E' Address='5'"));
    ASSERT_TRUE(variables);
    EXPECT_TRUE(variables->GetVariable("A"));
    EXPECT_FALSE(variables->GetVariable("B"));
    EXPECT_FALSE(variables->GetVariable("C"));
    EXPECT_FALSE(variables->GetVariable("D"));
    EXPECT_TRUE(variables->GetVariable("E"));
    // A refused child must not leave an entry behind at its address either.
    EXPECT_TRUE(variables->GetVariablesAt(3).empty());
    EXPECT_NE(log.Text().find("unknown type. [Uint16]"), std::string::npos);
}

TEST(VariablesTest, NumbersValuesOfOneItemCodeByAddress)
{
    // The elements are out of address order on purpose: addresses 10, 20 and 30 become branches
    // 01, 02 and 03, whatever the order in the file. An item code used once gets "00", and a
    // variable without one gets an empty branch.
    const auto variables = LoadVariables(Info("Type='uint16' Name='C' MeasurementId='103202' Address='30'") +
                                         Info("Type='uint16' Name='A' MeasurementId='103202' Address='10'") +
                                         Info("Type='uint16' Name='B' MeasurementId='103202' Address='20'") +
                                         Info("Type='uint16' Name='Lone' MeasurementId='105202' Address='40'") +
                                         Info("Type='uint16' Name='Field' Address='50'"));
    ASSERT_TRUE(variables);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"C", "03"}, {"A", "01"}, {"B", "02"}, {"Lone", "00"}, {"Field", ""}};
    for (const auto& entry : expected) {
        SCOPED_TRACE(entry.first);
        ASSERT_TRUE(variables->GetVariable(entry.first));
        EXPECT_EQ(variables->GetVariable(entry.first)->GetBranchNumber(), entry.second);
    }

    // The callback follows the order of the definition, so branch 03 comes first. Field has no
    // item code and is left out, and the units are empty because none was given.
    std::vector<std::string> items;
    variables->CreateMeasurementValues(
        [&items](const std::string& branch, const std::string& code, const std::string& unit) {
            items.push_back(branch + "/" + code + "/" + unit);
        });
    EXPECT_EQ(items, (std::vector<std::string>{"03/103202/", "01/103202/", "02/103202/", "00/105202/"}));
}

TEST(VariablesTest, DecodesMeasuredVariablesInsideTheBlock)
{
    const auto variables = LoadVariables(Info("Type='uint16' Name='A' MeasurementId='103202' Address='10'") +
                                         Info("Type='uint16' Name='B' MeasurementId='104202' Address='11'") +
                                         Info("Type='uint16' Name='C' MeasurementId='105202' Address='12'") +
                                         Info("Type='uint16' Name='NoCode' Address='13'"));
    ASSERT_TRUE(variables);
    // Four registers from address 10 hold 1 to 4. The last belongs to NoCode, which has no item
    // code and so is not reported.
    EXPECT_EQ(Decode(*variables, "00 01 00 02 00 03 00 04", 10),
              (std::vector<Reported>{{"00", "103202", 1}, {"00", "104202", 2}, {"00", "105202", 3}}));
    // below the block's first register nothing is read
    EXPECT_EQ(Decode(*variables, "00 02 00 03", 11), (std::vector<Reported>{{"00", "104202", 2}, {"00", "105202", 3}}));
    // Ignoring address 11 drops that value alone. C is still read from its own register and gives
    // 3, not 2.
    FakeDevice ignoring;
    ignoring.ignoredAddresses = {11};
    EXPECT_EQ(Decode(*variables, "00 01 00 02 00 03", 10, ignoring),
              (std::vector<Reported>{{"00", "103202", 1}, {"00", "105202", 3}}));
}

TEST(VariablesTest, ReportsPairedItemCodesTwice)
{
    struct Case
    {
        std::string body;
        std::vector<Reported> reported;
    };
    // Code 113202 is paired with 114202, and 603202 with 604202. The frame holds 1 at address 5
    // and 2 at address 6. Copies are reported after all loaded variables, so the last row gives 1
    // and 2 under the original codes and then 1 and 2 again under the partner codes.
    const std::vector<Case> cases = {
        // a partner at the same address: the second code is reported once,
        // from that address
        {Info("Type='uint16' Name='Pv1' MeasurementId='113202' Address='5'") +
             Info("Type='uint16' Name='All' MeasurementId='114202' Address='5'"),
         {{"00", "113202", 1}, {"00", "114202", 1}}},
        // the partner elsewhere: a copy at address 5, numbered with it
        {Info("Type='uint16' Name='Pv1' MeasurementId='113202' Address='5'") +
             Info("Type='uint16' Name='All' MeasurementId='114202' Address='6'"),
         {{"00", "113202", 1}, {"02", "114202", 2}, {"01", "114202", 1}}},
        {Info("Type='uint16' Name='Power' MeasurementId='603202' Address='5'"),
         {{"00", "603202", 1}, {"00", "604202", 1}}},
        {Info("Type='uint16' Name='Pv1' MeasurementId='113202' Address='5'") +
             Info("Type='uint16' Name='Power' MeasurementId='603202' Address='6'"),
         {{"00", "113202", 1}, {"00", "603202", 2}, {"00", "114202", 1}, {"00", "604202", 2}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].body);
        const auto variables = LoadVariables(cases[i].body);
        ASSERT_TRUE(variables);
        EXPECT_EQ(Decode(*variables, "00 01 00 02", 5), cases[i].reported);
    }
}

// Fault: a paired-code copy without the original's mask, bounds and offset reports another value.
TEST(VariablesTest, PairedCopyReportsTheSameValueAsTheOriginal)
{
    // 0x1234 masked with 0x00FF is 52, and less the offset 1 it is 51 under both codes. 0x12FF
    // gives at least 254 after the mask, which is over maxvalue 100, so neither code is reported.
    const auto variables = LoadVariables(
        Info("Type='uint16' Name='Pv1' MeasurementId='113202' Address='5' bitmask='0x00FF' "
             "VariableOffset='1' maxvalue='100' ErrCode='E1' ErrLevel='1' Index='0' StatusCode='7'"));
    ASSERT_TRUE(variables);
    EXPECT_EQ(Decode(*variables, "12 34", 5), (std::vector<Reported>{{"00", "113202", 51}, {"00", "114202", 51}}));
    EXPECT_EQ(Decode(*variables, "12 FF", 5), (std::vector<Reported>{}));
    // The original and its copy are both listed at the address.
    EXPECT_EQ(variables->GetVariablesAt(5).size(), 2u);
    // the copy is no second error record
    VariableList occurring;
    VariableList notOccurring;
    const auto data = Bytes("00 00");
    variables->EvaluateErrors(data.data(), data.size(), 5, occurring, notOccurring);
    // The sum is checked so that the test does not depend on which list the zero register puts the
    // record in.
    EXPECT_EQ(occurring.size() + notOccurring.size(), 1u);
}

TEST(VariablesTest, LaterVariableAtAKnownAddressIsFoundByNameOnly)
{
    // Both variables have an item code and error data, so Second would be decoded and evaluated if
    // the address did not already belong to First. It keeps its own address and can still be
    // looked up by name.
    const auto variables = LoadVariables(Info("Type='uint16' Name='First' MeasurementId='103202' Address='10' "
                                              "ErrCode='E1' ErrLevel='1' Index='0'") +
                                         Info("Type='uint16' Name='Second' MeasurementId='104202' Address='10' "
                                              "ErrCode='E2' ErrLevel='1' Index='0'"));
    ASSERT_TRUE(variables);
    EXPECT_EQ(Decode(*variables, "00 00", 10), (std::vector<Reported>{{"00", "103202", 0}}));
    EXPECT_EQ(Names(variables->GetVariablesAt(10)), (std::vector<std::string>{"First"}));
    ASSERT_TRUE(variables->GetVariable("Second"));
    EXPECT_EQ(variables->GetVariable("Second")->GetAddress(), 10);
    VariableList occurring;
    VariableList notOccurring;
    const auto data = Bytes("00 00");
    variables->EvaluateErrors(data.data(), data.size(), 10, occurring, notOccurring);
    // Joins both lists, because E2 must be absent whether its error would count as occurring or
    // not.
    VariableList all = occurring;
    all.insert(all.end(), notOccurring.begin(), notOccurring.end());
    for (const auto& record : all) {
        EXPECT_NE(record->GetErrCode(), "E2");
    }
}

TEST(VariablesTest, BitFieldCollectsTheVariablesAtItsAddressAsBits)
{
    // The field is declared ahead of the variables it collects. OverHeat and Fan are taken in
    // because they share address 20, although their type is uint16, and Other at 21 stays out. The
    // field is the first entry of its own bit list.
    const auto variables = LoadVariables(Info("Type='bitfield16' Name='Status' Address='20'") +
                                         Info("Type='uint16' Name='OverHeat' Address='20' Bit='3' "
                                              "ErrCode='E3' ErrLevel='2' Desc='too hot'") +
                                         Info("Type='uint16' Name='Fan' Address='20' Bit='12' "
                                              "ErrCode='E12' ErrLevel='1'") +
                                         Info("Type='uint16' Name='Other' Address='21'"));
    ASSERT_TRUE(variables);
    const auto field = variables->GetVariable("Status");
    ASSERT_TRUE(field);
    EXPECT_EQ(DynamicType(field), typeid(VariableBitfield16));
    EXPECT_TRUE(field->HasErrorCode());
    EXPECT_EQ(Names(dynamic_cast<VariableBitfield&>(*field).GetBitVariables()),
              (std::vector<std::string>{"Status", "OverHeat", "Fan"}));

    VariableList occurring;
    VariableList notOccurring;
    // Register 20 holds 0x0004, in which only the third bit is set. Bits count from 1, so OverHeat
    // with Bit 3 occurs and Fan with Bit 12 does not.
    const auto data = Bytes("00 04 00 00");
    variables->EvaluateErrors(data.data(), data.size(), 20, occurring, notOccurring);
    ASSERT_EQ(Names(occurring), (std::vector<std::string>{"OverHeat"}));
    // The record is a VariableBit and no longer the declared uint16, yet it carries the code,
    // description and bit number from the definition.
    EXPECT_EQ(DynamicType(occurring[0]), typeid(VariableBit));
    EXPECT_EQ(occurring[0]->GetErrCode(), "E3");
    EXPECT_EQ(occurring[0]->GetDesc(), "too hot");
    EXPECT_EQ(occurring[0]->GetBit(), 3);
    // the field's own bit (Bit 0) is never set
    EXPECT_EQ(Names(notOccurring), (std::vector<std::string>{"Status", "Fan"}));
}

TEST(VariablesTest, VariablesWithoutAddressShareAddressZero)
{
    // A missing Address counts as 0, so all three collide there. The first one holds the address
    // and is the only one decoded, and the others remain reachable by name.
    const auto variables = LoadVariables(Info("Type='uint16' Name='A' MeasurementId='103202'") +
                                         Info("Type='uint16' Name='B' MeasurementId='104202'") +
                                         Info("Type='uint16' Name='C' MeasurementId='105202'"));
    ASSERT_TRUE(variables);
    EXPECT_EQ(Names(variables->GetVariablesAt(0)), (std::vector<std::string>{"A"}));
    EXPECT_EQ(Decode(*variables, "00 09", 0), (std::vector<Reported>{{"00", "103202", 9}}));
    EXPECT_TRUE(variables->GetVariable("C"));
}

TEST(VariablesTest, StatusCodeFlagAndReceivedTexts)
{
    const auto plain = LoadVariables(Info("Type='hexBinary2' Name='A' Address='1'"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->HasStatusCode());
    // One variable with a StatusCode is enough to set the flag for the whole collection.
    const auto withStatus = LoadVariables(Info("Type='hexBinary2' Name='A' Address='1'") +
                                          Info("Type='hexBinary2' Name='B' Address='2' StatusCode='9'"));
    ASSERT_TRUE(withStatus);
    EXPECT_TRUE(withStatus->HasStatusCode());

    withStatus->GetVariable("A")->SetReceivedText("0A");
    withStatus->GetVariable("B")->SetReceivedText("0B");
    // Clears the text of every variable here, with or without a status code.
    withStatus->ClearReceivedTexts();
    EXPECT_EQ(withStatus->GetVariable("A")->GetReceivedText(), "");
    EXPECT_EQ(withStatus->GetVariable("B")->GetReceivedText(), "");
}

} // namespace
} // namespace test
} // namespace tarn
