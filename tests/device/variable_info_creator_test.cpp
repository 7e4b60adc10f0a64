/*
 * Checks how VariableInfoCreator turns one definition element into a variable object. The Create
 * helper builds an element from a name and an attribute list and passes it on; the tests then look
 * at the dynamic class of the result, at the values read from the attributes, or at the null
 * result and the log. The Type keyword picks the class, and its case matters: int32 is known,
 * Int32 is refused. Malformed numbers are treated more gently and still give a variable.
 */
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "definition_test_support.h"
#include "device/variable/variable_bitfield16.h"
#include "device/variable/variable_bitfield8.h"
#include "device/variable/variable_char.h"
#include "device/variable/variable_float.h"
#include "device/variable/variable_hexbinary.h"
#include "device/variable/variable_hexbinary2.h"
#include "device/variable/variable_hexbinary3.h"
#include "device/variable/variable_hexbinary4.h"
#include "device/variable/variable_info_creator.h"
#include "device/variable/variable_int16.h"
#include "device/variable/variable_int32.h"
#include "device/variable/variable_int32s.h"
#include "device/variable/variable_int64.h"
#include "device/variable/variable_string.h"
#include "device/variable/variable_uint16.h"
#include "device/variable/variable_uint24.h"
#include "device/variable/variable_uint32.h"
#include "device/variable/variable_uint32s.h"
#include "device/variable/variable_uint64.h"
#include "device/variable/variable_unit.h"
#include "device/variable/variable_unknown.h"
#include "support/dynamic_type.h"

namespace tarn {
namespace test {
namespace {

// The default is the element name the factory accepts; a test passes other names to see them
// refused. A null result is handed back as it is, so callers check it before use.
std::shared_ptr<Variableinformation> Create(const AttributeList& attributes,
                                            const std::string& name = "lggrdev:VariableInfo")
{
    return VariableInfoCreator::Create(*Element(name, attributes));
}

// Several keywords share a class: the three spellings of csv, unknown and unknownbinary all give
// VariableUnknown, so the class alone does not tell them apart. The Type attribute must therefore
// keep the spelling of the definition.
TEST(VariableInfoCreatorTest, MakesTheClassEachTypeKeywordNames)
{
    struct Case
    {
        std::string type;
        // std::type_index wraps a type_info so that it can be copied into the table.
        std::type_index cls;
    };
    const std::vector<Case> cases = {
        {"char", typeid(VariableChar)},
        {"int16", typeid(VariableInt16)},
        {"int32", typeid(VariableInt32)},
        {"int32s", typeid(VariableInt32S)},
        {"int64", typeid(VariableInt64)},
        {"uint16", typeid(VariableUInt16)},
        {"uint24", typeid(VariableUInt24)},
        {"uint32", typeid(VariableUInt32)},
        {"uint32s", typeid(VariableUInt32S)},
        {"uint64", typeid(VariableUInt64)},
        {"bitfield8", typeid(VariableBitfield8)},
        {"bitfield16", typeid(VariableBitfield16)},
        {"hexBinary", typeid(VariableHexbinary)},
        {"hexBinary2", typeid(VariableHexbinary2)},
        {"hexBinary3", typeid(VariableHexbinary3)},
        {"hexBinary4", typeid(VariableHexbinary4)},
        {"float", typeid(VariableFloat)},
        {"string", typeid(VariableString)},
        {"csv", typeid(VariableUnknown)},
        {"CSV", typeid(VariableUnknown)},
        {"Csv", typeid(VariableUnknown)},
        {"unknownbinary", typeid(VariableUnknown)},
        {"unknown", typeid(VariableUnknown)},
        {"unit", typeid(VariableUnit)},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": Type [" + c.type + "]");
        const auto variable = Create({{"Type", c.type}});
        ASSERT_TRUE(variable);
        EXPECT_EQ(DynamicType(variable), c.cls);
        EXPECT_EQ(variable->GetAttribute("Type"), c.type);
    }
}

// The first variable leaves most attributes out to show the defaults: 0 for numbers and an empty
// string for texts. Address "0x10" is read as hexadecimal and gives 16.
TEST(VariableInfoCreatorTest, ReadsTheCommonAttributesWithTheirDefaults)
{
    const auto variable = Create({{"Type", "int32"}, {"Name", "Power"}, {"Address", "0x10"}});
    ASSERT_TRUE(variable);
    EXPECT_EQ(DynamicType(variable), typeid(VariableInt32));
    EXPECT_EQ(variable->GetName(), "Power");
    EXPECT_EQ(variable->GetAddress(), 16);
    EXPECT_EQ(variable->GetScaleFactor(), 0);
    EXPECT_EQ(variable->GetUnit(), "");
    EXPECT_EQ(variable->GetMeasurementId(), "");
    EXPECT_EQ(variable->GetBit(), 0);
    EXPECT_EQ(variable->GetVariableOffset(), 0.0);
    EXPECT_EQ(variable->GetBranchNumber(), "");

    // Eleven attributes are given, and the count below expects all of them back. A scale factor
    // may be negative, and a DefaultValue of "none" is recognised as a setting of its own.
    const auto full = Create({{"Type", "uint16"},
                              {"Name", "Energy"},
                              {"Unit", "kWh"},
                              {"ScaleFactor", "-2"},
                              {"MeasurementId", "113202"},
                              {"Address", "30"},
                              {"Bit", "5"},
                              {"VariableOffset", "1.25"},
                              {"bitmask", "0x00FF"},
                              {"ErrCode", "E1"},
                              {"DefaultValue", "none"}});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->GetUnit(), "kWh");
    EXPECT_EQ(full->GetScaleFactor(), -2);
    EXPECT_EQ(full->GetMeasurementId(), "113202");
    EXPECT_EQ(full->GetAddress(), 30);
    EXPECT_EQ(full->GetBit(), 5);
    EXPECT_EQ(full->GetVariableOffset(), 1.25);
    // every attribute stays readable, also those the factory does not know
    EXPECT_EQ(full->GetAttributes().size(), 11u);
    EXPECT_EQ(full->GetAttribute("bitmask"), "0x00FF");
    EXPECT_EQ(full->GetErrCode(), "E1");
    EXPECT_TRUE(full->IsDefaultValueNone());
}

// Conversion stops at the first character that does not fit and keeps what it has: "12abc" gives
// 12, "1.5" gives 1 for a whole number and "abc" gives 0. A leading 0 means octal, so "010" is 8.
// 99999999999 is held at 2147483647, the largest 32-bit int, instead of wrapping.
TEST(VariableInfoCreatorTest, MalformedNumbersGiveWhatTheConversionProduced)
{
    struct Case
    {
        std::string attribute;
        std::string text;
        // A double, so that one column serves the whole-number getters and GetVariableOffset; a
        // 32-bit int fits into it exactly.
        double expected;
    };
    const std::vector<Case> cases = {
        {"Address", "010", 8},        {"Address", "12abc", 12},     {"Address", "", 0},
        {"Address", "99999999999", 2147483647},                     {"ScaleFactor", "1.5", 1},
        {"ScaleFactor", "abc", 0},    {"Bit", "0x3", 3},            {"VariableOffset", "abc", 0.0},
        {"VariableOffset", "2.5x", 2.5},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.attribute + "=\"" + c.text + "\"");
        const auto variable = Create({{"Type", "int16"}, {c.attribute, c.text}});
        ASSERT_TRUE(variable);
        // Picks the getter that belongs to the row's attribute. A row with a new attribute name
        // needs its own branch, or it would be compared with the offset.
        const double actual = c.attribute == "Address"       ? variable->GetAddress()
                              : c.attribute == "ScaleFactor" ? variable->GetScaleFactor()
                              : c.attribute == "Bit"         ? variable->GetBit()
                                                             : variable->GetVariableOffset();
        EXPECT_EQ(actual, c.expected);
    }
}

// Null comes back in two ways. A Type that is present but unknown, the empty one included, is
// logged as a warning; a missing Type or another element name is passed over without a log entry.
// The prefix counts too, so plain VariableInfo is refused.
TEST(VariableInfoCreatorTest, RefusesWhatItCannotMake)
{
    struct Case
    {
        std::string element;
        AttributeList attributes;
        std::string logged;  // empty: nothing logged
    };
    const std::vector<Case> cases = {
        {"lggrdev:VariableInfo", {{"Type", "Int32"}}, "VariableInfoCreator unknown type. [Int32]"},
        {"lggrdev:VariableInfo", {{"Type", "HexBinary"}}, "VariableInfoCreator unknown type. [HexBinary]"},
        {"lggrdev:VariableInfo", {{"Type", ""}}, "VariableInfoCreator unknown type. []"},
        {"lggrdev:VariableInfo", {{"Name", "NoType"}}, ""},
        {"lggrdev:StructureInfo", {{"Type", "int16"}}, ""},
        {"VariableInfo", {{"Type", "int16"}}, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.element);
        // The capture has to exist before Create runs, as the warning is written during that call.
        LogCapture log;
        EXPECT_FALSE(Create(c.attributes, c.element));
        const std::string& text = log.Text();
        if (c.logged.empty()) {
            EXPECT_EQ(text, "");
        } else {
            // The search allows other log text around the entry, while the closing line break
            // makes sure that nothing follows the message on its line.
            EXPECT_NE(text.find("[WARN] " + c.logged + "\n"), std::string::npos) << text;
        }
    }
}

// Fault: a string "Number" from the definition sizes a field of gigabytes.
TEST(VariableInfoCreatorTest, RefusesAStringLongerThanAnyReply)
{
    // A length of 256 must still be accepted, so the limit may not be set lower. The refusal below
    // puts the field's name and length into the log, which helps to find the entry in the
    // definition.
    ASSERT_TRUE(Create({{"Type", "string"}, {"Number", "256"}}));
    LogCapture log;
    EXPECT_FALSE(Create({{"Type", "string"}, {"Name", "Serial"}, {"Number", "2147483647"}}));
    EXPECT_NE(log.Text().find("[WARN] VariableInfoCreator field too long. [Serial] [2147483647]"), std::string::npos)
        << log.Text();
}

} // namespace
} // namespace test
} // namespace tarn
