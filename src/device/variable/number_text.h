#pragma once

#include <cstdint>
#include <string>

namespace tarn {

// Reading of the number texts that variables compare with, write, test bits
// by, or use as masks. Integer texts use the C library's automatic base ("0x"
// hexadecimal, leading 0 octal, else decimal; leading blanks and a sign
// accepted). No state; nothing logs or throws.
class NumberText
{
public:
    // How far an integer text may reach.
    enum class Range
    {
        kInt32,        // -2147483648 .. 2147483647
        kUInt32,       // -2147483648 .. 4294967295, so both -1 and 4294967295 mean all ones
        kInt64,
        kUInt64,       // a leading minus negates, so -1 is all ones
    };

    virtual ~NumberText() = default;

    // An empty text is 0 and succeeds. Fails on overflow of the range and,
    // unless lenient, on characters after the number. The result is the
    // number's two's-complement bit pattern.
    static bool ParseInteger(const std::string& text, Range range, bool lenient, uint64_t* bits);

    // A 16-bit register mask: lower-cased, "0x" means base 16, anything else
    // base 10, read as far as digits of that base go. Fails when no digit
    // leads or the number is outside the signed 32-bit range.
    static bool ParseRegisterMask(const std::string& text, uint32_t* mask);

    // A decimal floating-point text read as far as it goes ("1.5V" is 1.5).
    // Fails when no number leads, when it is beyond the single-precision
    // range, or when it is not finite ("inf", "nan").
    static bool ParseFloat(const std::string& text, float* value);

    // A whole decimal floating-point text, blanks around it allowed; fails
    // on anything else and on infinities and NaN.
    static bool ParseDecimal(const std::string& text, double* value);

    // The leading decimal integer of a text ("12abc" is 12, " 7" is 7);
    // fails when no digit leads or it is outside the int range.
    static bool ParseDecimalPrefix(const std::string& text, int* value);

    // The leading decimal floating-point number of a text; fails when none
    // leads or it is not finite.
    static bool ParseDoublePrefix(const std::string& text, double* value);
};

} // namespace tarn
