/*
 * Compares the frame dump with its exact text by capturing stdout. Dump builds the expected text
 * separately from the code under test, and Frame supplies the bytes. MidDumpFrame decides from a
 * shared flag word whether to print, so the tests change that word through a scoped object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "echonet/middleware/mid_debug.h"
#include "echonet/middleware/middleware_test_support.h"

namespace tarn {
namespace test {
namespace {

// The dump as it must look: sixteen "%02x " a line.
std::string Dump(const std::string& label, const std::vector<unsigned char>& frame, size_t shown)
{
    std::string text = "--- " + label + std::to_string(frame.size()) + " bytes ---\n";
    char pair[8];
    for (size_t i = 0; i < shown; ++i) {
        snprintf(pair, sizeof pair, "%02x ", frame[i]);
        text += pair;
        // A full last line gets its newline here and another below, so 1024 bytes end in a blank
        // line before the closing rule, while 20 bytes do not.
        if ((i + 1) % 16 == 0) {
            text += "\n";
        }
    }
    return text + "\n-------------------------\n";
}

std::vector<unsigned char> Frame(size_t length)
{
    std::vector<unsigned char> frame(length);
    for (size_t i = 0; i < length; ++i) {
        // The cast keeps the low eight bits: byte 37 is 259, stored as 3.
        frame[i] = static_cast<unsigned char>(i * 7);
    }
    return frame;
}

TEST(MidDebug, FlagWordStartsWithTheErrorLinesOnly)
{
    EXPECT_EQ(kMidDebugError, MidDebugFlags);
}

TEST(MidDebug, DumpsAtMost1024BytesWhenSwitchedOn)
{
    const struct
    {
        const char* label;
        size_t length;
        std::string tail;
    } rows[] = {
        {"Recv ", 1500, "omitted more than 1024 bytes...\n"},
        {"Send ", 1024, ""},
        {"Announce ", 20, ""},
        {"Recv ", 0, ""},
    };
    ScopedDebugFlags flags(kMidDebugError | kMidDebugFrameDump);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const std::vector<unsigned char> frame = Frame(rows[i].length);
        const size_t shown = rows[i].length < 1024 ? rows[i].length : 1024;
        // data() of an empty vector may be null, and a null frame prints nothing, so the
        // zero-length row needs a real address.
        const unsigned char empty = 0;
        StdoutCapture out;
        MidDumpFrame(rows[i].label, frame.empty() ? &empty : frame.data(), frame.size());
        EXPECT_EQ(Dump(rows[i].label, frame, shown) + rows[i].tail, out.Text())
            << "row " << i << " " << rows[i].label << rows[i].length;
    }
}

TEST(MidDebug, DumpsNothingWithTheDefaultFlagsOrWithoutAFrame)
{
    const std::vector<unsigned char> frame = Frame(1500);
    StdoutCapture out;
    MidDumpFrame("Recv ", frame.data(), frame.size());
    {
        // With the dump switched on, the null pointer alone has to stop the output, although the
        // length says 12.
        ScopedDebugFlags flags(kMidDebugFrameDump);
        MidDumpFrame("Recv ", nullptr, 12);
    }
    EXPECT_EQ("", out.Text());
}

} // namespace
} // namespace test
} // namespace tarn
