#include "log/log_output.h"

#include "log/log_test_support.h"
#include "common/process_runner.h"
#include "log/log_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace tarn {
namespace {

using test::LogPath;
using test::ReadLines;
using test::StartLogs;

const std::regex kLineStart(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\] \[(DEBUG|INFO|WARN|ERROR|FATAL)\] )");

// Whatever a caller hands a log, every log file gets one line of bounded
// length per call, starting with its time and level, and keeps the start of
// the text.
TEST(LogOutputTest, EveryLogWritesEachTextAsOneBoundedLine)
{
    StartLogs({{kLoggerSettingEnableLogBufferedIO, "0"}, {kLoggerSettingLogLevel, "0"},
               {kLoggerSettingEnableRawDataLog, "3"}});
    const std::string mega(1024 * 1024, 'A');
    const unsigned char frame[] = {0x01, 0x03};
    struct Case {
        std::string what;
        std::string text;
        // What the line's message begins with.
        std::string start;
    };
    const std::vector<Case> cases = {
        {"1 MB", mega, mega.substr(0, 64)},
        {"new line", "check failed\nfile.xml", "check failed file.xml"},
        {"carriage return", "first\rsecond", "first second"},
        {"both, three times", "a\r\nb\nc\r", "a  b c "},
        {"1 MB of line breaks", std::string(1024 * 1024, '\n') + "end", std::string(64, ' ')},
        {"short", "plain", "plain"},
        // Fault: a message of 4157 bytes made a line of 4145, the time,
        // level and cut marker past the bound.
        {"just past the bound", std::string(4157, 'M'), std::string(64, 'M')},
        {"escapes past the bound", std::string(1100, '\x1b'), "\\x1b\\x1b"},
    };
    struct Log {
        std::string file;
        std::function<void(const std::string&)> write;
        // What the log puts in front of the caller's text.
        std::string lead;
    };
    const std::vector<Log> logs = {
        {LoggerLog::kFileName, [](const std::string& text) { LoggerLog::Debug("Tag", text); }, "[DEBUG] Tag "},
        {LoggerLog::kInfoFileName, [](const std::string& text) { LoggerLog::Info("Tag", text); }, "[INFO] Tag "},
        {RawDataLog::kFileName, [&](const std::string& text) { RawDataLog::InLog(text, frame, sizeof frame); },
         "[INFO] ["},
        {ErrorRateLog::kFileName,
         [](const std::string& text) { ErrorRateLog::WriteErrorRate(text, nullptr, 0.5f, 0.25f); },
         "[INFO] PhysicalId:["},
    };
    for (const Log& log : logs) {
        for (const Case& c : cases)
            log.write(c.text);
    }
    for (const Log& log : logs) {
        SCOPED_TRACE(log.file);
        const std::vector<std::string> lines = ReadLines(LogPath(log.file));
        // Logger.log holds the Info lines too.
        const size_t expected = log.file == LoggerLog::kFileName ? 2 * cases.size() : cases.size();
        ASSERT_EQ(expected, lines.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            const std::string& line = lines[i];
            // The whole line: time, level, text and cut marker.
            EXPECT_LE(line.size(), LogText::kMaxLineLength);
            EXPECT_TRUE(std::regex_search(line, kLineStart)) << line.substr(0, 100);
            const std::string::size_type at = line.find(log.lead);
            ASSERT_NE(std::string::npos, at) << line.substr(0, 100);
            EXPECT_EQ(cases[i].start, line.substr(at + log.lead.size(), cases[i].start.size()));
        }
    }
    // A cut line tells how long the text was.
    const std::vector<std::string> main = ReadLines(LogPath(LoggerLog::kFileName));
    EXPECT_NE(std::string::npos, main[0].find("...(1048580 bytes)")) << main[0].substr(main[0].size() - 40);
}

// Fault: what a device or client sent reached the log files raw: an ESC
// sequence recoloured the terminal of whoever read the log, and bytes that
// are no UTF-8 made text tools take the file for binary.
TEST(LogOutputTest, EveryLineIsPrintableUtf8AndValidTextStaysAsItIs)
{
    StartLogs({{kLoggerSettingEnableLogBufferedIO, "0"}, {kLoggerSettingLogLevel, "0"}});
    // What an Info line leaves for its message after the time and level.
    const std::size_t bound = LogText::kMaxLineLength - LogOutput::PrefixLength(1);
    const std::string euro = "\xE2\x82\xAC";
    const std::string valid = "Z\xC3\xA4hler \xE5\x8C\x97 " + euro + " \xF0\x9F\x94\x8B C:\\dir ~";
    // A case is the whole message of a line: the tag, a blank and the text.
    const std::string tag = "Tag ";
    struct Case {
        std::string what;
        std::string text;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"ESC sequences", "red \x1b[31mALARM\x1b[0m", "red \\x1b[31mALARM\\x1b[0m"},
        {"control bytes", "a\x01" "b\x07" "c\x7f" "d\te\x1f", "a\\x01b\\x07c\\x7fd\\x09e\\x1f"},
        {"NUL", std::string("AB\0CD", 5), "AB\\x00CD"},
        {"line breaks", "AB\x1b[31m\r\n", "AB\\x1b[31m  "},
        {"invalid UTF-8", "\x99\x99\x99\x88\x88\x88", "\\x99\\x99\\x99\\x88\\x88\\x88"},
        {"Latin-1", "caf\xE9!", "caf\\xe9!"},
        {"sequence cut at the end", "caf\xC3", "caf\\xc3"},
        {"overlong", "\xC0\xAF" "/", "\\xc0\\xaf/"},
        {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"C1 control", "\xC2\x9B" "31m", "\\xc2\\x9b31m"},
        {"valid multi-byte UTF-8", valid, valid},
        {"valid text beside an escape", euro + "\x1b" + euro, euro + "\\x1b" + euro},
    };
    // Fault: valid UTF-8 that a viewer does not show as written (a line
    // separator breaking the line, a right-to-left override reversing it)
    // reached the log raw. Each is escaped byte by byte, between text kept.
    const struct
    {
        const char* what;
        std::string bytes;
        bool printable;
    } characters[] = {
        {"U+2028 line separator", "\xE2\x80\xA8", false},
        {"U+2029 paragraph separator", "\xE2\x80\xA9", false},
        {"U+202A left-to-right embedding", "\xE2\x80\xAA", false},
        {"U+202B right-to-left embedding", "\xE2\x80\xAB", false},
        {"U+202C pop directional formatting", "\xE2\x80\xAC", false},
        {"U+202D left-to-right override", "\xE2\x80\xAD", false},
        {"U+202E right-to-left override", "\xE2\x80\xAE", false},
        {"U+2066 left-to-right isolate", "\xE2\x81\xA6", false},
        {"U+2067 right-to-left isolate", "\xE2\x81\xA7", false},
        {"U+2068 first strong isolate", "\xE2\x81\xA8", false},
        {"U+2069 pop directional isolate", "\xE2\x81\xA9", false},
        {"U+200E left-to-right mark", "\xE2\x80\x8E", false},
        {"U+200F right-to-left mark", "\xE2\x80\x8F", false},
        {"U+061C Arabic letter mark", "\xD8\x9C", false},
        {"U+200B zero width space", "\xE2\x80\x8B", false},
        {"U+FEFF byte order mark", "\xEF\xBB\xBF", false},
        {"U+FFFE non-character", "\xEF\xBF\xBE", false},
        {"U+FFFF non-character", "\xEF\xBF\xBF", false},
        {"U+FDD0 non-character", "\xEF\xB7\x90", false},
        {"U+FDEF non-character", "\xEF\xB7\xAF", false},
        {"U+1FFFE non-character", "\xF0\x9F\xBF\xBE", false},
        {"U+10FFFF non-character", "\xF4\x8F\xBF\xBF", false},
        {"U+0085 next line", "\xC2\x85", false},
        // Their printable neighbours stay as they are.
        {"U+2027 hyphenation point", "\xE2\x80\xA7", true},
        {"U+2030 per mille sign", "\xE2\x80\xB0", true},
        {"U+FFFD replacement character", "\xEF\xBF\xBD", true},
        {"U+FDF0 Arabic ligature", "\xEF\xB7\xB0", true},
        {"U+00A0 no-break space", "\xC2\xA0", true},
    };
    for (const auto& character : characters) {
        std::string escaped;
        for (unsigned char byte : character.bytes) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", byte);
            escaped += hex;
        }
        cases.push_back({character.what, "SerialNumber[A" + character.bytes + "B]",
                         "SerialNumber[A" + (character.printable ? character.bytes : escaped) + "B]"});
    }
    // Fault: a node's serial was logged cut at its NUL, the "CD" after it
    // lost; the line writer keeps the text after it.
    cases.push_back({"NUL inside a serial", "SerialNumber[" + std::string("AB\x1b[31m\r\n\0CD", 12) + "]",
                     "SerialNumber[AB\\x1b[31m  \\x00CD]"});
    for (Case& c : cases) {
        c.text = tag + c.text;
        c.expected = tag + c.expected;
    }
    // The bound holds after escaping, the cut marker within it; neither an
    // escape nor a character is cut in half.
    const auto marker = [](std::size_t length) { return "...(" + std::to_string(length) + " bytes)"; };
    const std::string fill(bound - 2 - tag.size(), 'x');
    std::string escapes = tag;
    while (escapes.size() + 4 + marker(2004).size() <= bound)
        escapes += "\\x1b";
    cases.push_back({"escapes fill the line", tag + std::string(2000, '\x1b'), escapes + marker(2004)});
    cases.push_back({"escape at the bound", tag + fill + "\x1b",
                     (tag + fill).substr(0, bound - marker(bound - 1).size()) + marker(bound - 1)});
    cases.push_back({"character at the bound", tag + fill + euro,
                     (tag + fill).substr(0, bound - marker(bound + 1).size()) + marker(bound + 1)});
    cases.push_back({"escape just fits", tag + fill.substr(2) + "\x01", tag + fill.substr(2) + "\\x01"});
    // A character that would end past the marker's room goes whole.
    const std::string atMarker = marker(bound + 12);
    const std::string beforeMarker(bound - atMarker.size() - tag.size() - 1, 'x');
    const std::string pastMarker = tag + beforeMarker + euro + std::string(atMarker.size() + 10, 'y');
    ASSERT_EQ(bound + 12, pastMarker.size());
    cases.push_back({"character at the marker", pastMarker, tag + beforeMarker + atMarker});
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, LogText::OneLine(c.text, bound)) << c.what;
        EXPECT_EQ(c.text == c.expected, LogText::FitsOneLine(c.text, bound)) << c.what;
        LoggerLog::Info("Tag", c.text.substr(tag.size()));
    }
    const std::string path = LogPath(LoggerLog::kFileName);
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(cases.size(), lines.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string& line = lines[i];
        EXPECT_TRUE(std::regex_search(line, kLineStart)) << line.substr(0, 100);
        const std::string lead = "] [INFO] ";
        const std::string::size_type at = line.find(lead);
        ASSERT_NE(std::string::npos, at);
        EXPECT_EQ(cases[i].expected, line.substr(at + lead.size()));
        EXPECT_LE(line.size(), LogText::kMaxLineLength);
        for (unsigned char byte : line)
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << static_cast<int>(byte);
    }
    // glibc's converter, an independent reader, takes the whole file as UTF-8.
    std::string output;
    EXPECT_EQ(0, ProcessRunner::Run("/usr/bin/iconv", {"-f", "UTF-8", "-t", "UTF-8", "-o", "/dev/null", path}, output))
        << output;
}

TEST(LogTextTest, OneLineReplacesLineBreaksAndCutsAtTheLineBound)
{
    const std::size_t bound = LogText::kMaxLineLength;
    const std::string marker = "...(" + std::to_string(bound + 1) + " bytes)";
    struct Case {
        std::string text;
        std::string expected;
        bool fits;
    };
    const Case cases[] = {
        {"", "", true},
        {"one line", "one line", true},
        {"a\nb", "a b", false},
        {"a\r\nb\r", "a  b ", false},
        {std::string(bound, 'x'), std::string(bound, 'x'), true},
        // The cut marker counts within the bound.
        {std::string(bound + 1, 'x'), std::string(bound - marker.size(), 'x') + marker, false},
        {"\n" + std::string(bound, 'x'), " " + std::string(bound - 1 - marker.size(), 'x') + marker, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(cases[i].expected, LogText::OneLine(cases[i].text)) << "case " << i;
        EXPECT_EQ(cases[i].fits, LogText::FitsOneLine(cases[i].text)) << "case " << i;
    }
}

} // namespace
} // namespace tarn
