/*
 * Pins the binary CRC-16 of Modbus RTU frames and the text check codes, which are chosen by the
 * name of their form, to known values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rs485d/rs485d_test_support.h"
#include "rs485d/check_code.h"

namespace tarn {
namespace test {
namespace {

using rs485d::CheckCode;

TEST(Rs485dCheckCodeTest, Crc16OfTheCatalogueText)
{
    const Bytes text = TextBytes("123456789");
    EXPECT_EQ(CheckCode::Crc16(text.data(), text.size()), 0x4B37);
    // Nine bytes take three characters each in the hex text, so the CRC starts at position 27. It
    // is sent low byte first: 0x4B37 as 37 4b.
    EXPECT_EQ(HexText(WithCrc(text)).substr(27), "37 4b");
    EXPECT_TRUE(CheckCode::HasValidCrc16(WithCrc(HexBytes("01 03 00 64 00 0a"))));
    EXPECT_EQ(HexText(WithCrc(HexBytes("01 03 00 64 00 0a"))), "01 03 00 64 00 0a 84 12");
    Bytes broken = WithCrc(HexBytes("01 03 00 64 00 0a"));
    broken[2] ^= 0x01;
    EXPECT_FALSE(CheckCode::HasValidCrc16(broken));
    // The CRC of no bytes is its start value 0xFFFF, so these two bytes would match by arithmetic
    // alone; a frame without a body must still fail.
    EXPECT_FALSE(CheckCode::HasValidCrc16(HexBytes("ff ff")));
}

TEST(Rs485dCheckCodeTest, TextForms)
{
    struct Case
    {
        std::string form;
        std::string body;
        std::string code;  // hex of the code bytes
    };
    // 0x31 xor 0xB2 is 0x83; BCC-1 gives it with the top bit cleared, 0x03, and BCC-4 gives the
    // same value as two hex digits. An unknown form yields no code.
    const std::vector<Case> cases = {
        // The sensor's request: STX "01RD", sum of the bytes after STX.
        {"BCC-2", "\x02" "01RD", "46 37"},
        {"bcc-2", "\x02" "01RD", "46 37"},
        {"BCC-3", "\x02" "01RD", "46 39"},
        {"BCC-1", "\x02" "1\xB2", "03"},
        {"BCC-4", "\x02" "1\xB2", "30 33"},
        {"BCC-2", "\x02", "30 30"},
        {"CRC", "\x02" "01RD", ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Bytes body = TextBytes(c.body);
        EXPECT_EQ(HexText(CheckCode::Ascii(c.form, body.data(), body.size())), c.code)
            << i << " " << c.form << " " << HexText(body);
        EXPECT_EQ(CheckCode::IsAsciiForm(c.form), !c.code.empty()) << i;
    }
}

} // namespace
} // namespace test
} // namespace tarn
