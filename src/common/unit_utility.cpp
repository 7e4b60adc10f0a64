/*
 * Converts measured values by unit name and shifts them by powers of ten, with pure functions that
 * keep nothing between calls.
 */
#include "common/unit_utility.h"

#include <cmath>
#include <cstdlib>

#include <Poco/String.h>

namespace tarn {

double UnitUtility::ConvertUnit(const std::string& unit, double value)
{
    // 500 "mA" gives 0.5, and 2 "mwh" gives 2000.
    if (Poco::icompare(unit, std::string("mA")) == 0 || Poco::icompare(unit, std::string("w")) == 0) {
        return value * 0.001;
    }
    if (Poco::icompare(unit, std::string("mw")) == 0 || Poco::icompare(unit, std::string("mwh")) == 0) {
        return value * 1000;
    }
    return value;
}

double UnitUtility::ScaleDown(int n, double value)
{
    if (n == 0) {
        return value;
    }
    // The cast comes before fabs, so even the smallest int has an absolute value. With n = 2, 250
    // becomes 2.5; with n = -2 it becomes 25000.
    const double power = std::pow(10.0, std::fabs(static_cast<double>(n)));
    return n > 0 ? value / power : value * power;
}

double UnitUtility::ScaleUp(int n, double value)
{
    if (n == 0) {
        return value;
    }
    const double power = std::pow(10.0, std::fabs(static_cast<double>(n)));
    return n > 0 ? value * power : value / power;
}

} // namespace tarn
