/*
 * Turns settings texts into numbers and judges whether a text may be written out or used as a file
 * name. The methods are static and share no state, so record parsers can call them in any order.
 * The integer and decimal readers drop the conversion error, so a caller cannot tell an unreadable
 * text from a real 0. The range checks build on them and answer 0 after a log line, which lets the
 * rest of a record still be read.
 */
#include "config/xml_data_reader.h"

#include "common/string_util.h"
#include "log/logger_log.h"

#include <Poco/Format.h>
#include <Poco/TextIterator.h>
#include <Poco/UTF8Encoding.h>

#include <cmath>

namespace tarn {

int XmlDataReader::ToInt(const std::string& text)
{
    int error = 0;
    return StringUtil::ToInt(text, &error);
}

bool XmlDataReader::ToIntIfNotEmpty(const std::string& text, int& value)
{
    if (text.empty())
        return false;
    value = ToInt(text);
    return true;
}

double XmlDataReader::ToDouble(const std::string& text)
{
    int error = 0;
    return StringUtil::ToDouble(text, &error);
}

uint32_t XmlDataReader::ReadTimeout(const std::string& text, const std::string& tag)
{
    // The cast turns a negative number into a very large one, so the single upper comparison
    // covers both ends: "-1" becomes 4294967295 and yields 0, while "99999" passes.
    const uint32_t timeout = static_cast<uint32_t>(ToInt(text));
    if (timeout > 99999) {
        LoggerLog::Debug(tag, "timeout_ value is out of range.");
        return 0;
    }
    return timeout;
}

uint32_t XmlDataReader::ReadDelimiterBytes(const std::string& text, const std::string& tag)
{
    const uint32_t bytes = static_cast<uint32_t>(ToInt(text));
    if (bytes > 16) {
        LoggerLog::Debug(tag, "delimiter_bytes_ value is out of range.");
        return 0;
    }
    return bytes;
}

std::string XmlDataReader::ThreeDecimals(const std::string& text, const std::string& tag, const std::string& message)
{
    if (text.empty())
        return text;
    const double value = ToDouble(text);
    const double rounded = std::round(value * 1000.0) / 1000.0;
    // Only rounding down replaces the text: "1.2344" comes back as "1.234000", while "1.2346"
    // would round up to 1.235 and stays as written.
    if (!(value > rounded))
        return text;
    LoggerLog::Debug(tag, message);
    return Poco::format("%f", rounded);
}

size_t XmlDataReader::CountCharacters(const std::string& text)
{
    Poco::UTF8Encoding utf8;
    size_t count = 0;
    Poco::TextIterator end(text);
    for (Poco::TextIterator it(text, utf8); it != end; ++it) {
        // Poco gives a negative value for an invalid sequence, and a single one switches the whole
        // result to bytes.
        if (*it < 0)
            return text.size();
        ++count;
    }
    return count;
}

bool XmlDataReader::IsWritableText(const std::string& text)
{
    Poco::UTF8Encoding utf8;
    Poco::TextIterator end(text);
    for (Poco::TextIterator it(text, utf8); it != end; ++it) {
        const int c = *it;
        if (c < 0)
            return false;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        // These two code points encode as well-formed UTF-8, but XML does not allow them as
        // characters.
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
    }
    return true;
}

bool XmlDataReader::IsPlainFileName(const std::string& text)
{
    return text.find('/') == std::string::npos && text.find('\\') == std::string::npos
        && text.find("..") == std::string::npos && text.find('\0') == std::string::npos;
}

bool XmlDataReader::CheckWritableText(const std::string& tag, const std::string& field, const std::string& text)
{
    if (IsWritableText(text))
        return true;
    LoggerLog::Error(tag, "Text cannot be written to the settings file. [" + field + "]");
    return false;
}

} // namespace tarn
