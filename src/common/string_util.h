#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// Number parsing with one failure rule, byte buffers as text, prefix and
// suffix tests, file reading, trimming and splitting. No state.
//
// The parsers convert the whole text with the C library (automatic base for
// ToInt/ToInt64: "0x" hex, leading 0 octal). Empty text, trailing characters
// (blanks included) or overflow is a failure: *error is set to -1 when error
// is not null, and never cleared, so callers set it to 0 first. The converted
// value is returned in every case (leading number, saturated value, or 0).
class StringUtil
{
public:
    virtual ~StringUtil() = default;

    // Saturates at the signed 32-bit bounds on every platform.
    static int ToInt(const std::string& text, int* error = nullptr);
    static int64_t ToInt64(const std::string& text, int* error = nullptr);
    static double ToDouble(const std::string& text, int* error = nullptr);
    // Base 16, "0x" prefix allowed; saturates at the signed 32-bit bounds, so
    // 80000000 and above fail.
    static unsigned int HexToUInt(const std::string& text, int* error = nullptr);

    // Each pair of the first length characters becomes one byte made of the
    // low four bits of both characters ("3132" gives "12"); the result ends at
    // the first zero byte. An odd length gives an empty text.
    static std::string PackDigitPairs(const std::string& text, size_t length);
    // Lower-case "%02x" per byte, no separators.
    static std::string BytesToHex(const unsigned char* bytes, size_t length);
    // One character per byte, zero bytes included.
    static std::string BytesToString(const unsigned char* bytes, size_t length);

    static bool StartsWith(const std::string& text, const std::string& prefix);
    static bool EndsWith(const std::string& text, const std::string& suffix);
    // Negative, 0 or positive; 0 when equal ignoring ASCII case.
    static int ICompare(const std::string& left, const std::string& right);

    // The whole file; empty when it cannot be opened.
    static std::string ReadFile(const std::string& path);
    // Without leading and trailing blank, tab, CR, LF, VT, FF.
    static std::string Trim(const std::string& text);
    // Two delimiters in a row give an empty piece; a trailing delimiter adds
    // no empty last piece; an empty text gives an empty list.
    static std::vector<std::string> Split(const std::string& text, char delimiter);
};

} // namespace tarn
