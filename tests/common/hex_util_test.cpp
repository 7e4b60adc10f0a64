/*
 * Checks how hex text becomes bytes: first how many bytes a text yields, then the bytes written
 * and the status returned. Both tests walk a table and name the row in a failure.
 */
#include "common/hex_util.h"

#include <vector>

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(HexUtilTest, GetByteLengthRoundsDown)
{
    const struct {
        const char* hex;
        size_t expected;
    } cases[] = {{"", 0}, {"0", 0}, {"0A", 1}, {"0A1", 1}, {"0A0B", 2}};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(HexUtil::GetByteLength(cases[i].hex), cases[i].expected) << "row " << i << " [" << cases[i].hex << "]";
    }
}

TEST(HexUtilTest, HexToBytesWritesPairsAndReportsFailures)
{
    struct Case {
        const char* hex;
        size_t capacity;
        int result;
        std::vector<unsigned char> written;
    };
    // A last odd digit is ignored and a 0x prefix is not skipped but fails as a bad pair. Lack of
    // room is found before anything is written: "0A0B" needs two bytes, so capacity 1 gives -1 and
    // an untouched buffer.
    const Case cases[] = {
        {"0A1", 1, 0, {0x0A}},
        {"0aFF", 2, 0, {0x0A, 0xFF}},
        {"0aFF", 4, 0, {0x0A, 0xFF}},
        {"", 0, 0, {}},
        {"0G", 1, -2, {}},
        {"0x", 1, -2, {}},
        // The bytes before the bad pair stay written.
        {"0A0G", 2, -2, {0x0A}},
        {"0A0B", 1, -1, {}},
        {"0A", 0, -1, {}},
    };
    const unsigned char kUntouched = 0xEE;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        // Eight bytes are more than the largest capacity, 4, so a write just past the expected
        // bytes shows up as a lost 0xEE.
        std::vector<unsigned char> buffer(8, kUntouched);
        EXPECT_EQ(HexUtil::HexToBytes(c.hex, buffer.data(), c.capacity), c.result)
            << "row " << i << " [" << c.hex << "] capacity " << c.capacity;
        for (size_t b = 0; b < buffer.size(); ++b) {
            const unsigned char expected = b < c.written.size() ? c.written[b] : kUntouched;
            EXPECT_EQ(buffer[b], expected) << "row " << i << " [" << c.hex << "] byte " << b;
        }
    }
}

} // namespace
} // namespace tarn
