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
    // Ends a text that was cut: "...(" the whole length " bytes)".
    static const std::string kCutMarker; // "..."

    virtual ~LogText() = default;

    // The text itself when it fits; otherwise its first kMaxLength bytes
    // (never ending inside a UTF-8 character) and the marker with the whole
    // length.
    static std::string Cut(const std::string& text);
};

} // namespace tarn
