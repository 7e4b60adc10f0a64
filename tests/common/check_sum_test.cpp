/*
 * Pins the checksum helpers to known values: two 16-bit CRCs, one-byte XOR codes and sums given as
 * hex text. The 16-bit codes are checked twice, against fixed vectors and against a slow
 * bit-by-bit calculation over pseudo-random frames. Results that go into a frame come back in a
 * ByteDataHolder, which Bytes and Text turn into comparable values.
 */
#include "common/check_sum.h"

#include <climits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarn {
namespace {

std::vector<unsigned char> Bytes(const std::shared_ptr<ByteDataHolder>& holder)
{
    // Takes a non-null holder; tests that expect null compare the pointer instead of calling this.
    return std::vector<unsigned char>(holder->data, holder->data + holder->size);
}

std::string Text(const std::shared_ptr<ByteDataHolder>& holder)
{
    return std::string(reinterpret_cast<const char*>(holder->data), holder->size);
}

// The digits 1 to 9 are the usual check input of CRC catalogues. It is an array without a
// terminating zero, so its length is exactly 9.
const unsigned char kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// Bit-by-bit forms of the catalogue algorithms, to check the table forms.
uint16_t ReflectedCrc(const std::vector<unsigned char>& data, uint16_t polynomial)
{
    // Both CRCs start from 0xFFFF, so an empty frame gives 0xFFFF and leading zero bytes still
    // change the result.
    unsigned int crc = 0xFFFF;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int step = 0; step < 8; ++step) {
            // Bits leave at the low end, so the polynomial has to be given in its bit-reversed
            // form.
            crc = (crc & 1U) != 0 ? (crc >> 1) ^ polynomial : crc >> 1;
        }
    }
    return static_cast<uint16_t>(crc);
}

TEST(CheckSumTest, Crc16Vectors)
{
    // The CRC bytes are expected low byte first: the digits give 0x4B37, stored as 37 4B. The
    // empty frame shows the bare start value.
    const struct {
        std::vector<unsigned char> frame;
        std::vector<unsigned char> crc;
    } cases[] = {
        {std::vector<unsigned char>(kDigits, kDigits + 9), {0x37, 0x4B}},
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, {0xC5, 0xCD}},
        {{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}, {0x76, 0x87}},
        {{}, {0xFF, 0xFF}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto holder = CheckSum::Crc16(cases[i].frame.data(), cases[i].frame.size());
        ASSERT_NE(holder, nullptr) << "row " << i;
        EXPECT_EQ(Bytes(holder), cases[i].crc) << "row " << i << " length " << cases[i].frame.size();
    }
}

TEST(CheckSumTest, TableFormsMatchBitByBitForms)
{
    // The fixed seed gives the same frames on each run, so a failure can be repeated. Lengths go
    // from 0 to 299 in steps of 13.
    std::mt19937 random(7);
    for (size_t length = 0; length < 300; length += 13) {
        std::vector<unsigned char> frame(length);
        for (auto& byte : frame) {
            byte = static_cast<unsigned char>(random() & 0xFF);
        }
        // 0xA001 is 0x8005 with its bits reversed.
        const uint16_t crc = ReflectedCrc(frame, 0xA001);
        EXPECT_EQ(Bytes(CheckSum::Crc16(frame.data(), frame.size())),
                  (std::vector<unsigned char>{static_cast<unsigned char>(crc & 0xFF), static_cast<unsigned char>(crc >> 8)}))
            << "length " << length;
        // 0x8408 is 0x1021 with its bits reversed. The raw form is the register before the final
        // inversion, so it equals the bit-by-bit result directly.
        EXPECT_EQ(CheckSum::Fcs16Raw(frame.data(), frame.size()), ReflectedCrc(frame, 0x8408)) << "length " << length;
    }
}

TEST(CheckSumTest, Fcs16VectorsAndResidue)
{
    // The catalogue value 0x906E is already inverted, so the raw form is 0x6F91. Fcs16 inverts it
    // and puts the low byte first, 6E 90; for no data, 0xFFFF inverts to 00 00.
    EXPECT_EQ(CheckSum::Fcs16Raw(kDigits, 9), 0x906E ^ 0xFFFF);
    EXPECT_EQ(Bytes(CheckSum::Fcs16(kDigits, 9)), (std::vector<unsigned char>{0x6E, 0x90}));
    EXPECT_EQ(Bytes(CheckSum::Fcs16(kDigits, 0)), (std::vector<unsigned char>{0x00, 0x00}));

    // A frame followed by its own check bytes is valid; one flipped bit, or a frame with no check
    // bytes added, is not.
    std::vector<unsigned char> frame(kDigits, kDigits + 9);
    frame.push_back(0x6E);
    frame.push_back(0x90);
    EXPECT_TRUE(CheckSum::IsFcs16Valid(frame.data(), frame.size()));
    frame[3] ^= 0x01;
    EXPECT_FALSE(CheckSum::IsFcs16Valid(frame.data(), frame.size()));
    EXPECT_FALSE(CheckSum::IsFcs16Valid(kDigits, 9));

    // Null data with a length yields a null holder, so callers must test the result before reading
    // it.
    EXPECT_EQ(CheckSum::Fcs16(nullptr, 4), nullptr);
    EXPECT_FALSE(CheckSum::IsFcs16Valid(nullptr, 4));
}

TEST(CheckSumTest, OneByteCodes)
{
    const unsigned char bcc[] = {0x01, 0x03};
    EXPECT_EQ(CheckSum::Bcc(bcc, 2), 0x02);
    EXPECT_EQ(CheckSum::Bcc(bcc, 0), 0);

    // A start byte, then two bytes whose high bit is dropped.
    const unsigned char frame[] = {0x02, 0x31, 0xB2};
    // The first byte is skipped and the rest masked to 7 bits: 0x31 ^ 0x32 = 0x03. With one byte
    // or none there is nothing to combine, and the result is 0.
    EXPECT_EQ(CheckSum::Xor7Bit(frame, 3), 0x03);
    EXPECT_EQ(CheckSum::Xor7Bit(frame, 1), 0);
    EXPECT_EQ(CheckSum::Xor7Bit(frame, 0), 0);
    EXPECT_EQ(Text(CheckSum::Xor7BitHex(frame, 3, false)), "03");

    const unsigned char letters[] = {0x02, 0x7A};
    EXPECT_EQ(Text(CheckSum::Xor7BitHex(letters, 2, false)), "7a");
    EXPECT_EQ(Text(CheckSum::Xor7BitHex(letters, 2, true)), "7A");
}

TEST(CheckSumTest, SumsAsHexText)
{
    const unsigned char bytes[] = {0x01, 0x02, 0xFF};
    const unsigned char ab[] = {0x0A, 0x01};
    // Sums keep just their low byte: 01 + 02 + FF = 0x102 gives "02", and without the first byte
    // 0x101 gives "01". A start index past the end adds nothing and gives "00". LrcHex negates the
    // low byte: 0x1FE has low byte FE, which becomes "02". The -1 and INT_MIN rows hold the same
    // rule for negative sums, where negating the int itself would overflow for INT_MIN.
    const struct {
        std::shared_ptr<ByteDataHolder> holder;
        const char* expected;
    } cases[] = {
        {CheckSum::SumHex(bytes, 3, false), "02"},
        {CheckSum::SumHexSkipFirst(bytes, 3, false), "01"},
        {CheckSum::SumHexFrom(bytes, 3, false, 2), "ff"},
        {CheckSum::SumHexFrom(bytes, 3, true, 2), "FF"},
        {CheckSum::SumHexFrom(bytes, 3, true, 5), "00"},
        {CheckSum::SumHex(ab, 2, false), "0b"},
        {CheckSum::SumHex(ab, 2, true), "0B"},
        {CheckSum::SumHex(ab, 0, true), "00"},
        {CheckSum::SumHexSkipFirst(ab, 0, true), "00"},
        {CheckSum::LrcHex(2), "FE"},
        {CheckSum::LrcHex(0), "00"},
        {CheckSum::LrcHex(0x1FE), "02"},
        {CheckSum::LrcHex(-1), "01"},
        {CheckSum::LrcHex(INT_MIN), "00"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        ASSERT_NE(cases[i].holder, nullptr) << "row " << i;
        EXPECT_EQ(cases[i].holder->size, 2u) << "row " << i;
        EXPECT_EQ(Text(cases[i].holder), cases[i].expected) << "row " << i;
    }
}

} // namespace
} // namespace tarn
