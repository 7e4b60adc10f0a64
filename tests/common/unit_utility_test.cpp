/*
 * Checks unit conversion and decimal scaling through tables of values, with EXPECT_DOUBLE_EQ
 * allowing for last-place rounding in results such as 0.015.
 */
#include "common/unit_utility.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(UnitUtilityTest, ConvertUnitComparesWholeUnitIgnoringCase)
{
    // mA and W are divided by 1000, MW and MWh multiplied by 1000. mAh stays as it is although it
    // begins with mA: a prefix match would turn 2.5 into 0.0025.
    const struct {
        const char* unit;
        double value;
        double expected;
    } cases[] = {
        {"mA", 1500.0, 1.5},
        {"MA", 1500.0, 1.5},
        {"ma", 1500.0, 1.5},
        {"w", 1500.0, 1.5},
        {"W", 1500.0, 1.5},
        {"mw", 2.5, 2500.0},
        {"MWh", 2.5, 2500.0},
        {"kwh", 2.5, 2.5},
        {"mAh", 2.5, 2.5},
        {"", 2.5, 2.5},
        {"V", -3.0, -3.0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_DOUBLE_EQ(UnitUtility::ConvertUnit(cases[i].unit, cases[i].value), cases[i].expected)
            << "row " << i << " [" << cases[i].unit << "] " << cases[i].value;
    }
}

TEST(UnitUtilityTest, ScaleDownAndUpByPowersOfTen)
{
    // n is the power of ten, and a negative n reverses the direction: with -2, scaling 1.5 down
    // gives 150 and scaling it up gives 0.015.
    const struct {
        int n;
        double value;
        double down;
        double up;
    } cases[] = {
        {0, 123.0, 123.0, 123.0},
        {1, 15.0, 1.5, 150.0},
        {2, 12345.0, 123.45, 1234500.0},
        {-2, 1.5, 150.0, 0.015},
        {3, -2.0, -0.002, -2000.0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_DOUBLE_EQ(UnitUtility::ScaleDown(cases[i].n, cases[i].value), cases[i].down)
            << "row " << i << " n " << cases[i].n << " value " << cases[i].value;
        EXPECT_DOUBLE_EQ(UnitUtility::ScaleUp(cases[i].n, cases[i].value), cases[i].up)
            << "row " << i << " n " << cases[i].n << " value " << cases[i].value;
    }
}

} // namespace
} // namespace tarn
