#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/protocol/reply_data_check.h"
#include "device/protocol/protocol_test_support.h"

namespace tarn {
namespace test {
namespace {

using Kind = FrameParseResult::DataKind;

// Text variables at 10 to 13, a gap, then 15.
const char* const kVariables =
    "<lggrdev:VariableInfo Name=\"A\" Type=\"hexBinary2\" Address=\"10\"/>"
    "<lggrdev:VariableInfo Name=\"B\" Type=\"hexBinary2\" Address=\"11\"/>"
    "<lggrdev:VariableInfo Name=\"C\" Type=\"hexBinary2\" Address=\"12\"/>"
    "<lggrdev:VariableInfo Name=\"D\" Type=\"hexBinary2\" Address=\"13\"/>"
    "<lggrdev:VariableInfo Name=\"E\" Type=\"hexBinary2\" Address=\"15\"/>";

// The fields a text data part must fill are the query's run of addresses
// with variables: the query's count caps it, and a count beyond the
// variables (or none) asks no more than there are.
TEST(ReplyDataCheck, AsksTheRunOfAddressesCappedByTheQuerysCount)
{
    VariablesDefinition definition(kVariables);
    const struct
    {
        int base;
        int number;
        size_t asked;
    } rows[] = {{10, 0, 4}, {10, 2, 2}, {10, 4, 4}, {10, 20, 4}, {12, -1, 2}, {14, 3, 0}, {15, 0, 1}};
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        EXPECT_EQ(rows[i].asked, ReplyDataCheck::AskedFields(definition.GetVariables(), rows[i].base, rows[i].number))
            << "row " << i;
    }
    EXPECT_EQ(0u, ReplyDataCheck::AskedFields(nullptr, 10, 4));
}

// One rule for every walk: registers exactly as many as asked, text fields
// every one asked and none cut, bytes and layouts without data unjudged.
TEST(ReplyDataCheck, OnlyTheWholeDataPartPasses)
{
    VariablesDefinition definition(kVariables);
    const struct
    {
        const char* what;
        Kind kind;
        size_t dataLength;
        size_t filled;
        bool cut;
        int number;
        bool whole;
        std::string received;
        std::string expected;
    } rows[] = {
        {"registers asked", Kind::kRegisters, 8, 0, false, 4, true, "", ""},
        {"registers short", Kind::kRegisters, 6, 0, false, 4, false, "6", "8"},
        {"registers long", Kind::kRegisters, 10, 0, false, 4, false, "10", "8"},
        {"no registers", Kind::kRegisters, 0, 0, false, 4, false, "0", "8"},
        {"every field", Kind::kTextFields, 16, 4, false, 4, true, "", ""},
        {"more fields than asked", Kind::kTextFields, 16, 4, false, 2, true, "", ""},
        {"a field short", Kind::kTextFields, 12, 3, false, 4, false, "3 fields", "4 fields"},
        {"a field cut", Kind::kTextFields, 14, 3, true, 4, false, "3 fields, one cut", "4 fields"},
        {"a cut beyond the fields asked", Kind::kTextFields, 10, 2, true, 2, false, "2 fields, one cut", "2 fields"},
        {"no field reached", Kind::kTextFields, 0, 0, false, 0, false, "0 fields", "4 fields"},
        {"bytes", Kind::kBytes, 3, 0, false, 4, true, "", ""},
        {"no data field", Kind::kNone, 0, 0, false, 4, true, "", ""},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& row = rows[i];
        FrameParseResult parsed;
        parsed.dataKind = row.kind;
        parsed.dataLength = row.dataLength;
        parsed.fieldsFilled = row.filled;
        parsed.fieldCut = row.cut;
        std::string received;
        std::string expected;
        EXPECT_EQ(row.whole, ReplyDataCheck::IsWhole(parsed, definition.GetVariables(), row.number, 10, &received,
                                                     &expected))
            << "row " << i << " " << row.what;
        EXPECT_EQ(row.received, received) << "row " << i << " " << row.what;
        EXPECT_EQ(row.expected, expected) << "row " << i << " " << row.what;
    }
}

} // namespace
} // namespace test
} // namespace tarn
