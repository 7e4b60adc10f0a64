#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

// Reading rules shared by the plant settings records: numbers as the rest of
// the system reads them (automatic base, leading number, conversion errors
// ignored), the range checks that several records repeat, and the checks on
// texts that later become file names or are written back into the file.
class XmlDataReader
{
public:
    virtual ~XmlDataReader() = default;

    // The leading integer of the text with automatic base; 0 without digits.
    static int ToInt(const std::string& text);
    // Reads the integer only when the text is not empty; true when read.
    static bool ToIntIfNotEmpty(const std::string& text, int& value);
    // The leading decimal number of the text; 0 without one.
    static double ToDouble(const std::string& text);

    // Reply time-out: above 99999 (negative texts included) gives the Debug
    // line "timeout_ value is out of range." under the tag, and 0.
    static uint32_t ReadTimeout(const std::string& text, const std::string& tag);
    // Bytes after the delimiter: above 16 gives "delimiter_bytes_ value is
    // out of range." and 0.
    static uint32_t ReadDelimiterBytes(const std::string& text, const std::string& tag);

    // Ratings are kept to three decimals: a text whose number has further
    // decimals that round it down is replaced by the rounded value ("%f")
    // with the Debug line; other texts stay as written.
    static std::string ThreeDecimals(const std::string& text, const std::string& tag, const std::string& message);

    // Number of UTF-8 characters; bytes when the text is not valid UTF-8.
    static size_t CountCharacters(const std::string& text);

    // True when the text can be written into an XML file and read back:
    // valid UTF-8 without the control characters XML forbids.
    static bool IsWritableText(const std::string& text);
    // True for an empty text or a bare file name: no "/", "\", ".." or NUL.
    static bool IsPlainFileName(const std::string& text);

    // IsWritableText, with an Error line naming the field when it fails.
    static bool CheckWritableText(const std::string& tag, const std::string& field, const std::string& text);
};

} // namespace tarn
