#include "common/string_util.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <Poco/String.h>

namespace tarn {

namespace {

// Converts with strtoll (64 bits on every platform) so that the 32-bit
// callers can saturate and flag explicitly instead of depending on the width
// of long. Returns false on the one failure rule: overflow, characters left
// after the number, or an empty text.
bool ConvertInt64(const std::string& text, int base, long long* value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on failure but does not clear it on success, so a value left by an
    // earlier call would read as overflow.
    errno = 0;
    *value = std::strtoll(begin, &end, base);
    const bool overflow = errno != 0;
    // Compare with the full length: an embedded zero byte is a character left over.
    return !text.empty() && !overflow && end == begin + text.size();
}

// Leaves *ok alone for a value in range, so a failure already found by ConvertInt64 survives the
// narrowing.
int SaturateToInt32(long long value, bool* ok)
{
    if (value > INT32_MAX) {
        *ok = false;
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        *ok = false;
        return INT32_MIN;
    }
    return static_cast<int>(value);
}

void Flag(int* error)
{
    if (error != nullptr) {
        *error = -1;
    }
}

} // namespace

int StringUtil::ToInt(const std::string& text, int* error)
{
    long long wide = 0;
    // "12x" gives 12 and "3000000000" gives 2147483647, both flagged; "0x1F" gives 31 and "010"
    // gives 8, unflagged.
    bool ok = ConvertInt64(text, 0, &wide);
    const int value = SaturateToInt32(wide, &ok);
    if (!ok) {
        Flag(error);
    }
    return value;
}

int64_t StringUtil::ToInt64(const std::string& text, int* error)
{
    long long value = 0;
    if (!ConvertInt64(text, 0, &value)) {
        Flag(error);
    }
    return static_cast<int64_t>(value);
}

double StringUtil::ToDouble(const std::string& text, int* error)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    // errno also covers underflow where the C library reports it, so a number too small for a
    // double can fail as well.
    const bool overflow = errno != 0;
    if (text.empty() || overflow || end != begin + text.size()) {
        Flag(error);
    }
    return value;
}

unsigned int StringUtil::HexToUInt(const std::string& text, int* error)
{
    long long wide = 0;
    bool ok = ConvertInt64(text, 16, &wide);
    // "80000000" is one past the limit, so the result is 7fffffff and the failure is flagged.
    const int value = SaturateToInt32(wide, &ok);
    if (!ok) {
        Flag(error);
    }
    return static_cast<unsigned int>(value);
}

std::string StringUtil::PackDigitPairs(const std::string& text, size_t length)
{
    std::string result;
    if (length % 2 != 0) {
        return result;
    }
    // Never read past the text, whatever length the caller passes.
    const size_t usable = length < text.size() ? length : text.size();
    result.reserve(usable / 2);
    // Stops before an unpaired last character when the text is shorter than length: "313" with
    // length 4 gives "1".
    for (size_t i = 0; i + 1 < usable; i += 2) {
        const unsigned char high = static_cast<unsigned char>(text[i]);
        const unsigned char low = static_cast<unsigned char>(text[i + 1]);
        // For "31" the characters are 0x33 and 0x31: the first gives 0x30, the second 0x01,
        // together 0x31, which is '1'.
        const unsigned char byte = static_cast<unsigned char>(((high << 4) & 0xFF) | (low & 0x0F));
        if (byte == 0) {
            break;
        }
        result.push_back(static_cast<char>(byte));
    }
    return result;
}

std::string StringUtil::BytesToHex(const unsigned char* bytes, size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string result;
    if (bytes == nullptr) {
        return result;
    }
    result.resize(length * 2);
    for (size_t i = 0; i < length; ++i) {
        result[2 * i] = kDigits[bytes[i] >> 4];
        result[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return result;
}

std::string StringUtil::BytesToString(const unsigned char* bytes, size_t length)
{
    if (bytes == nullptr) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

bool StringUtil::StartsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool StringUtil::EndsWith(const std::string& text, const std::string& suffix)
{
    // The size test must come first: the subtraction is unsigned and would wrap for a suffix
    // longer than the text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int StringUtil::ICompare(const std::string& left, const std::string& right)
{
    return Poco::icompare(left, right);
}

std::string StringUtil::ReadFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::in | std::ios::binary);
    // An empty file gives the same result, so callers cannot tell the two apart.
    if (!stream.is_open()) {
        return std::string();
    }
    std::ostringstream text;
    text << stream.rdbuf();
    if (stream.bad()) {
        return std::string();
    }
    return text.str();
}

std::string StringUtil::Trim(const std::string& text)
{
    // Poco's ASCII white space is exactly blank, tab, CR, LF, VT and FF.
    return Poco::trim(text);
}

std::vector<std::string> StringUtil::Split(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    std::istringstream stream(text);
    std::string piece;
    // "a,,b," gives "a", "" and "b": after the last delimiter getline finds the stream at its end
    // and stops.
    while (std::getline(stream, piece, delimiter)) {
        pieces.push_back(piece);
    }
    return pieces;
}

} // namespace tarn
