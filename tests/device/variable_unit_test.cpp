/*
 * Checks the variable made for the type name "unit", which reads its received text as hexadecimal
 * and tells whether a configured bit is set in it. The first test compares that answer with the
 * general bit query, and the second shows that the other operations yield nothing.
 */
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "definition_test_support.h"
#include "device/variable/variable_unit.h"
#include "fake_device.h"
#include "support/dynamic_type.h"

namespace tarn {
namespace test {
namespace {

TEST(VariableUnitTest, TellsWhetherItsUnitBitIsSet)
{
    struct Case
    {
        std::string bit;
        std::string received;
        bool set;
    };
    // Bits count from 1: "04" is binary 100, so bit 3 is set, and "80" has bit 8. Bits 0 and -1
    // are never set, "FF" has no bit 9, and "G4" is not hexadecimal. A third digit is accepted, as
    // "104" still has bit 3.
    const std::vector<Case> cases = {
        {"3", "04", true},  {"0", "04", false}, {"3", "00", false}, {"3", "", false},
        {"3", "G4", false}, {"9", "FF", false}, {"8", "80", true},  {"3", "104", true},
        {"-1", "FF", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": bit " + c.bit + " [" + c.received + "]");
        const auto variable = MakeTyped("unit", 0, {{"Bit", c.bit}, {"DefaultValue", "kWh"}});
        ASSERT_TRUE(variable);
        variable->SetReceivedText(c.received);
        EXPECT_EQ(dynamic_cast<VariableUnit&>(*variable).IsUnitBitSet(), c.set);
        EXPECT_EQ(variable->IsBitSet(nullptr, 0, 0, c.bit), c.set && c.bit != "0");
    }
}

TEST(VariableUnitTest, IsAFlagFieldOnly)
{
    const auto variable = MakeTyped("unit", 0);
    ASSERT_TRUE(variable);
    // The text is readable hexadecimal, so an empty or malformed text is not why the comparison
    // fails and no measurement appears.
    variable->SetReceivedText("04");
    EXPECT_EQ(variable->GetByteSize(), 2);
    EXPECT_EQ(variable->GetSize(), 2);
    EXPECT_FALSE(variable->IsBitSet(nullptr, 0, 0, "0x3"));
    EXPECT_FALSE(variable->IsEqualValue(nullptr, 0, 0, "4"));
    FakeDevice device;
    variable->SetMeasurementData(device, nullptr, 0, 0);
    EXPECT_TRUE(device.values.empty());
    unsigned char buffer[2] = {};
    EXPECT_EQ(variable->SetValueText("04", buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(DynamicType(variable->Clone()), typeid(VariableUnit));
}

} // namespace
} // namespace test
} // namespace tarn
