/*
 * Checks the byte buffer holder that the checksum code returns its results in: allocation, taking
 * over a malloc block, bounded copying, comparison and lower-case hex text. The holder's data and
 * size are open to direct writing, so the tests fill or shorten a holder through them and then
 * look at what its methods make of the new state.
 */
#include "common/byte_data_holder.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(ByteDataHolderTest, AllocatesZeroFilledBuffer)
{
    ByteDataHolder holder(16);
    ASSERT_NE(holder.data, nullptr);
    EXPECT_EQ(holder.size, 16u);
    for (size_t i = 0; i < holder.size; ++i) {
        EXPECT_EQ(holder.data[i], 0) << "byte " << i;
    }

    // A holder of zero bytes is valid: it has size 0 and gives empty hex text. Its data pointer is
    // left unchecked, so no caller should count on it being non-null.
    ByteDataHolder empty(0);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.ToHexString(), "");
}

TEST(ByteDataHolderTest, AdoptsMallocBufferAndFreesIt)
{
    // The block comes from malloc and the test never frees it, since the holder takes it over.
    auto* buffer = static_cast<unsigned char*>(std::malloc(3));
    ASSERT_NE(buffer, nullptr);
    buffer[0] = 0x01;
    buffer[1] = 0xAB;
    buffer[2] = 0xFF;
    // The sanitizer build reports a leak or a double free if ownership is wrong.
    auto holder = std::make_shared<ByteDataHolder>(buffer, 3);
    EXPECT_EQ(holder->data, buffer);
    EXPECT_EQ(holder->size, 3u);
    EXPECT_EQ(holder->ToHexString(), "01abff");
}

TEST(ByteDataHolderTest, CopyToNeedsRoomForEveryByte)
{
    ByteDataHolder holder(4);
    const unsigned char bytes[] = {1, 2, 3, 4};
    std::memcpy(holder.data, bytes, sizeof(bytes));

    const struct {
        size_t capacity;
        bool copied;
    } cases[] = {{3, false}, {0, false}, {4, true}, {8, true}};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // Eight bytes cover the largest capacity in the table. The 0xEE filling shows that a
        // refused copy writes nothing, not even the three bytes that would fit, and that a
        // capacity of 8 still copies just 4.
        std::vector<unsigned char> destination(8, 0xEE);
        EXPECT_EQ(holder.CopyTo(destination.data(), cases[i].capacity), cases[i].copied)
            << "row " << i << " capacity " << cases[i].capacity;
        for (size_t b = 0; b < destination.size(); ++b) {
            const unsigned char expected = cases[i].copied && b < 4 ? bytes[b] : 0xEE;
            EXPECT_EQ(destination[b], expected) << "row " << i << " byte " << b;
        }
    }
}

TEST(ByteDataHolderTest, LoweredSizeLimitsCopyCompareAndHex)
{
    ByteDataHolder holder(4);
    holder.data[0] = 'A';
    holder.data[1] = 'B';
    // Lowering size keeps the four-byte allocation but hides its last two bytes from the methods,
    // so a two-byte destination is now enough.
    holder.size = 2;
    unsigned char destination[2] = {0, 0};
    EXPECT_TRUE(holder.CopyTo(destination, 2));
    EXPECT_EQ(destination[1], 'B');
    EXPECT_EQ(holder.ToHexString(), "4142");
    const unsigned char ab[] = {'A', 'B'};
    EXPECT_TRUE(holder.Equals(ab, 2));
}

TEST(ByteDataHolderTest, EqualsNeedsSameLengthAndBytes)
{
    ByteDataHolder holder(3);
    const unsigned char bytes[] = {0x10, 0x20, 0x30};
    std::memcpy(holder.data, bytes, sizeof(bytes));

    const unsigned char other[] = {0x10, 0x20, 0x31};
    EXPECT_TRUE(holder.Equals(bytes, 3));
    EXPECT_FALSE(holder.Equals(bytes, 2));
    EXPECT_FALSE(holder.Equals(other, 3));
    EXPECT_EQ(holder.ToHexString(), "102030");

    // Two empty ranges are equal, whatever the pointer passed with length 0.
    ByteDataHolder empty(0);
    EXPECT_TRUE(empty.Equals(bytes, 0));
    EXPECT_FALSE(empty.Equals(bytes, 1));
}

} // namespace
} // namespace tarn
