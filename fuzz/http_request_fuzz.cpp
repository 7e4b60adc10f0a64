// Feeds each input to the local server's request assembler three ways (whole,
// one byte at a time, and in pieces of random sizes) through the server's
// own cycle: append, Scan, TakeBody, drop Consumed(), Reset. The requests
// found, their bodies and the final verdict must not depend on the split;
// any difference or broken invariant aborts.

#include "http/http_request_assembler.h"
#include "random_pieces.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Small, so that bodies above the cap are found often.
constexpr std::size_t kMaxBody = 4096;

using tarn::HttpRequestAssembler;
using Result = HttpRequestAssembler::Result;

void Fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// What the assembler found, request by request, until the connection would
// end.
class Cycle
{
public:
    // Runs the scan over what was appended; false once the connection ends.
    bool Drain(bool ended)
    {
        while (!done_) {
            const Result result = assembler_.Scan(bytes_, ended);
            if (assembler_.Consumed() > bytes_.size())
                Fail("Consumed() beyond the buffer");
            if (result == Result::NeedMore) {
                if (ended)
                    Fail("NeedMore after the end");
                return true;
            }
            if (result == Result::Bad || result == Result::Unsupported ||
                (result == Result::Cut && !assembler_.HasHead())) {
                found_.push_back(result == Result::Bad           ? "bad"
                                 : result == Result::Unsupported ? "unsupported version"
                                                                 : "cut before a head");
                done_ = true;
                break;
            }
            if (!assembler_.HasHead())
                Fail("Whole or TooLarge without a head");
            const Poco::Net::HTTPRequest& head = assembler_.Head();
            std::string entry = std::to_string(static_cast<int>(result)) + " " + head.getMethod() + " " + head.getURI();
            if (result == Result::Whole) {
                const std::string body = assembler_.TakeBody(bytes_);
                if (head.hasContentLength() && body.size() != static_cast<std::size_t>(head.getContentLength64()))
                    Fail("body not as long as its Content-Length");
                if (body.size() > kMaxBody)
                    Fail("body above the cap");
                entry += " [" + body + "]";
            } else {
                // Refused or cut: the server answers and closes.
                done_ = true;
            }
            if (assembler_.Consumed() > bytes_.size())
                Fail("Consumed() beyond the buffer after TakeBody");
            bytes_.erase(0, assembler_.Consumed());
            assembler_.Reset();
            found_.push_back(entry);
        }
        return false;
    }

    void Append(const std::uint8_t* data, std::size_t size)
    {
        bytes_.append(reinterpret_cast<const char*>(data), size);
    }

    const std::vector<std::string>& Found() const { return found_; }

private:
    HttpRequestAssembler assembler_{kMaxBody};
    std::string bytes_;
    std::vector<std::string> found_;
    bool done_ = false;
};

// The pieces are the sizes in turn; the last one is repeated.
std::vector<std::string> Run(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& pieces)
{
    Cycle cycle;
    std::size_t at = 0;
    std::size_t piece = 0;
    while (at < size) {
        const std::size_t take = std::min(size - at, pieces[std::min(piece, pieces.size() - 1)]);
        ++piece;
        cycle.Append(data + at, take);
        at += take;
        if (!cycle.Drain(false))
            return cycle.Found();
    }
    cycle.Drain(true);
    return cycle.Found();
}

void Compare(const std::vector<std::string>& whole, const std::vector<std::string>& split, const char* how)
{
    if (whole == split)
        return;
    std::fprintf(stderr, "whole and %s differ\n", how);
    for (const std::string& entry : whole)
        std::fprintf(stderr, "  whole: %.200s\n", entry.c_str());
    for (const std::string& entry : split)
        std::fprintf(stderr, "  %s: %.200s\n", how, entry.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> whole = Run(data, size, {size + 1});
    Compare(whole, Run(data, size, {1}), "byte by byte");
    const std::vector<std::size_t> pieces = tarn::fuzz::RandomPieces(data, size, 64);
    Compare(whole, Run(data, size, pieces), "in pieces");
    return 0;
}
