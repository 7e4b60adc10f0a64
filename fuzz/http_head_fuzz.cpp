// Checks every header the local server's request assembler takes against a
// second, plain reading of the same bytes: the request line splits at its
// two blanks into the method, target and version the assembler found, and
// every further line of the header is one field (a token, a colon, a value
// between optional blanks) that the assembler holds, no more and no fewer.
// A Content-Length body starts right after the header's empty line. The
// input goes in whole and in pieces of random sizes, through the server's
// cycle of requests; any disagreement aborts.

#include "http/http_request_assembler.h"
#include "random_pieces.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMaxBody = 4096;

using tarn::HttpRequestAssembler;
using Result = HttpRequestAssembler::Result;
using Field = std::pair<std::string, std::string>;

void Fail(const char* what, const std::string& head)
{
    std::fprintf(stderr, "header read two ways: %s\n%.400s\n", what, head.c_str());
    std::abort();
}

bool IsNameChar(unsigned char c)
{
    static const std::string specials = "!#$%&'*+-.^_`|~";
    if (c < 0x80 && std::isalnum(c) != 0)
        return true;
    return c != 0 && specials.find(static_cast<char>(c)) != std::string::npos;
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// The second reading of the header at the front of the bytes.
struct Reading
{
    std::vector<std::string> lines; // the request line first, without line ends
    std::size_t end = 0;            // past the empty line
};

// Splits the lines up to the first empty one after the request line; false
// when the bytes hold no such line.
bool ReadLines(const std::string& bytes, Reading& reading)
{
    std::size_t at = 0;
    for (;;) {
        const std::size_t lf = bytes.find('\n', at);
        if (lf == std::string::npos)
            return false;
        std::string line = bytes.substr(at, lf - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        at = lf + 1;
        if (line.empty()) {
            if (reading.lines.empty())
                continue;
            reading.end = at;
            return true;
        }
        reading.lines.push_back(line);
    }
}

void Check(const std::string& bytes, const HttpRequestAssembler& assembler)
{
    Reading reading;
    if (!ReadLines(bytes, reading))
        Fail("a header taken without its empty line", bytes);
    const std::string head = bytes.substr(0, reading.end);
    if (reading.end > HttpRequestAssembler::kMaxHeadSize)
        Fail("a header above the limit taken", head);
    for (const std::string& line : reading.lines) {
        if (line.find('\r') != std::string::npos || line.find('\0') != std::string::npos)
            Fail("a bare CR or a NUL taken", head);
    }
    const Poco::Net::HTTPRequest& request = assembler.Head();
    const std::string& first = reading.lines.front();
    const std::size_t blank = first.find(' ');
    const std::size_t second = blank == std::string::npos ? blank : first.find(' ', blank + 1);
    if (second == std::string::npos || first.find(' ', second + 1) != std::string::npos)
        Fail("a request line without exactly two blanks taken", head);
    const std::string version = first.substr(second + 1);
    if (version.size() != 8 || version.compare(0, 6, "HTTP/1") != 0 || version[6] != '.' ||
        !std::isdigit(static_cast<unsigned char>(version[7])))
        Fail("a version that is not HTTP/1.d taken", head);
    // A later minor version is spoken as 1.1.
    const std::string spoken = version[7] == '0' ? "HTTP/1.0" : "HTTP/1.1";
    if (request.getMethod() != first.substr(0, blank) ||
        request.getURI() != first.substr(blank + 1, second - blank - 1) || request.getVersion() != spoken)
        Fail("the request line read otherwise", head);
    std::vector<Field> lines;
    for (std::size_t i = 1; i < reading.lines.size(); ++i) {
        const std::string& line = reading.lines[i];
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            Fail("a line that is not a field taken", head);
        const std::string name = line.substr(0, colon);
        for (const char c : name) {
            if (!IsNameChar(static_cast<unsigned char>(c)))
                Fail("a field name that is not a token taken", head);
        }
        lines.emplace_back(name, Trimmed(line.substr(colon + 1)));
    }
    std::vector<Field> parsed(request.begin(), request.end());
    std::sort(lines.begin(), lines.end());
    std::sort(parsed.begin(), parsed.end());
    if (lines != parsed)
        Fail("the fields do not cover the lines one for one", head);
}

// The server's cycle over one connection; each header is checked once, when
// the assembler first holds it.
class Cycle
{
public:
    // False once the connection ends.
    bool Drain(bool ended)
    {
        while (!done_) {
            const Result result = assembler_.Scan(bytes_, ended);
            if (assembler_.HasHead() && !checked_) {
                Check(bytes_, assembler_);
                checked_ = true;
            }
            if (result == Result::NeedMore)
                return true;
            if (result != Result::Whole) {
                done_ = true;
                break;
            }
            const std::string before = bytes_;
            const std::string body = assembler_.TakeBody(bytes_);
            const Poco::Net::HTTPRequest& head = assembler_.Head();
            if (head.hasContentLength()) {
                Reading reading;
                ReadLines(before, reading);
                if (body != before.substr(reading.end, static_cast<std::size_t>(head.getContentLength64())))
                    Fail("a body that does not start after the empty line", before.substr(0, reading.end));
            }
            bytes_.erase(0, assembler_.Consumed());
            assembler_.Reset();
            checked_ = false;
        }
        return false;
    }

    void Append(const std::uint8_t* data, std::size_t size)
    {
        bytes_.append(reinterpret_cast<const char*>(data), size);
    }

private:
    HttpRequestAssembler assembler_{kMaxBody};
    std::string bytes_;
    bool checked_ = false;
    bool done_ = false;
};

void Run(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& pieces)
{
    Cycle cycle;
    std::size_t at = 0;
    for (std::size_t piece = 0; at < size; ++piece) {
        const std::size_t take = std::min(size - at, pieces[std::min(piece, pieces.size() - 1)]);
        cycle.Append(data + at, take);
        at += take;
        if (!cycle.Drain(false))
            return;
    }
    cycle.Drain(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Run(data, size, {size + 1});
    const std::vector<std::size_t> pieces = tarn::fuzz::RandomPieces(data, size, 32);
    Run(data, size, pieces);
    return 0;
}
