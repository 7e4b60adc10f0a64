/*
 * Reads numbers from text with the C library's strto functions and adds the limits each use needs.
 * Each method parses first, then uses the end pointer, errno or a finiteness test to decide
 * whether the result counts. Apart from ParseInteger, which clears its output at the start, the
 * methods leave the output untouched on failure.
 */
#include "device/variable/number_text.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <Poco/String.h>

namespace tarn {

namespace {

bool AtEnd(const std::string& text, const char* end)
{
    // An embedded zero byte counts as a character left over.
    return end == text.c_str() + text.size();
}

} // namespace

bool NumberText::ParseInteger(const std::string& text, Range range, bool lenient, uint64_t* bits)
{
    *bits = 0;
    if (text.empty()) {
        return true;
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    // The library sets errno on overflow but never clears it, so an old error would otherwise fail
    // a good number.
    errno = 0;
    if (range == Range::kUInt64) {
        const unsigned long long value = std::strtoull(begin, &end, 0);
        if (errno != 0) {
            return false;
        }
        *bits = static_cast<uint64_t>(value);
    } else {
        const long long value = std::strtoll(begin, &end, 0);
        if (errno != 0) {
            return false;
        }
        const long long high = range == Range::kInt32 ? INT32_MAX : range == Range::kUInt32 ? UINT32_MAX : LLONG_MAX;
        const long long low = range == Range::kInt64 ? LLONG_MIN : INT32_MIN;
        // For kUInt32, "-1" is stored with all 64 bits set and "4294967295" with the low 32 only,
        // so the two agree in the low 32 bits.
        if (value < low || value > high) {
            return false;
        }
        *bits = static_cast<uint64_t>(value);
    }
    // "12abc" is 12 only when lenient. A text without digits, such as "abc", is refused when
    // strict but read as 0 when lenient.
    return lenient || AtEnd(text, end);
}

bool NumberText::ParseRegisterMask(const std::string& text, uint32_t* mask)
{
    const std::string lower = Poco::toLower(text);
    // A leading zero stays decimal here: "010" is 10, while ParseInteger reads it as 8.
    const int base = lower.compare(0, 2, "0x") == 0 ? 16 : 10;
    const char* begin = lower.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, base);
    // "0xffffffff" is refused as above INT32_MAX; "-1" gives the mask with all bits set.
    if (end == begin || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    *mask = static_cast<uint32_t>(value);
    return true;
}

bool NumberText::ParseFloat(const std::string& text, float* value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double wide = std::strtod(begin, &end);
    // Checked as a double before narrowing: "1e39" fits a double but not a float, and is refused.
    if (end == begin || !std::isfinite(wide) || std::fabs(wide) > FLT_MAX) {
        return false;
    }
    *value = static_cast<float>(wide);
    return true;
}

bool NumberText::ParseDecimal(const std::string& text, double* value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const double wide = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(wide)) {
        return false;
    }
    const char* stop = begin + text.size();
    // strtod skips leading blanks but not trailing ones, so " 7 " needs this loop to pass. The
    // cast keeps negative char values out of isspace, where they are undefined.
    while (end < stop && std::isspace(static_cast<unsigned char>(*end))) {
        ++end;
    }
    if (end != stop) {
        return false;
    }
    *value = wide;
    return true;
}

bool NumberText::ParseDecimalPrefix(const std::string& text, int* value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long wide = std::strtoll(begin, &end, 10);
    // The wider type lets a number outside int be refused instead of wrapped; errno catches those
    // beyond long long.
    if (end == begin || errno != 0 || wide < INT_MIN || wide > INT_MAX) {
        return false;
    }
    *value = static_cast<int>(wide);
    return true;
}

bool NumberText::ParseDoublePrefix(const std::string& text, double* value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const double wide = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(wide)) {
        return false;
    }
    *value = wide;
    return true;
}

} // namespace tarn
