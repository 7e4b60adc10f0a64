#pragma once

#include <cstddef>
#include <string>

namespace tarn {

// Text that came from outside (a request's parameters, names, messages built
// from them) before it goes into a log line: a client must not be able to
// fill the rolling log files, and so roll away their history, with a few
// large requests.
class LogText
{
public:
    // The longest outside text written into one log line, in bytes.
    static constexpr std::size_t kMaxLength = 512;
    // The longest line the log files hold, in bytes: the time and level in
    // front, the text and a cut marker all count; the line break does not.
    // The log output holds every line to it, whatever its caller built.
    static constexpr std::size_t kMaxLineLength = 4096;
    // Ends a text that was cut: "...(" the whole length " bytes)".
    static const std::string kCutMarker; // "..."

    virtual ~LogText() = default;

    // The text itself when it fits; otherwise its first kMaxLength bytes
    // (never ending inside a UTF-8 character) and the marker with the whole
    // length.
    static std::string Cut(const std::string& text);
    // The same with another limit.
    static std::string Cut(const std::string& text, std::size_t maxLength);
    // True when the text can be written as one log line as it stands:
    // printable UTF-8 only (no line break, no other character OneLine
    // escapes, no byte outside a valid sequence) and no longer than
    // maxLength.
    static bool FitsOneLine(const std::string& text, std::size_t maxLength = kMaxLineLength);
    // The text as one printable UTF-8 log line: every line break (CR, LF) a
    // blank, so that a reader of the file finds the time and level of every
    // line at its start; every other byte that is not part of a printable
    // UTF-8 character "\x" and two lower-case hex digits (ESC "\x1b"), so
    // that text tools read the files as text and a terminal or viewer shows
    // them as written. Not printable, and so escaped byte by byte, are the
    // controls, the format characters (bidirectional controls such as U+202E,
    // zero-width characters), the line and paragraph separators U+2028 and
    // U+2029 and the non-characters (U+FFFE, U+FFFF, U+FDD0 to U+FDEF,
    // ...). At most maxLength bytes in all: a text that does not fit keeps
    // what fits before the cut marker with its length, never ending inside a
    // character or an escape. A maxLength shorter than the marker (some 20
    // bytes) gets the marker alone.
    static std::string OneLine(const std::string& text, std::size_t maxLength = kMaxLineLength);
};

} // namespace tarn
