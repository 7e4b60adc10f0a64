#pragma once

#include <string>

namespace tarn {

// Unit conversion and decimal scaling of measured values. No state.
class UnitUtility
{
public:
    virtual ~UnitUtility() = default;

    // "mA"/"w": x * 0.001; "mw"/"mwh": x * 1000 (ignoring ASCII case);
    // any other unit: x unchanged.
    static double ConvertUnit(const std::string& unit, double value);
    // value / 10^n (a negative n multiplies); n = 0 returns value.
    static double ScaleDown(int n, double value);
    // value * 10^n (a negative n divides); n = 0 returns value.
    static double ScaleUp(int n, double value);
};

} // namespace tarn
