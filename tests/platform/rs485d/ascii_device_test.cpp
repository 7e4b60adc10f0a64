/*
 * Runs a text-protocol device through a table of request frames and compares both whether it
 * answers and the exact reply bytes. The device is taught one exchange without check code or
 * trailer, so the rows show that it checks both in a request and adds both to a reply. Device
 * faults then spoil the code or change the id. A second device covers an empty trailer and an
 * empty id.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rs485d/rs485d_test_support.h"
#include "rs485d/ascii_device.h"

namespace tarn {
namespace test {
namespace {

using rs485d::DeviceFault;
using Kind = DeviceFault::Kind;

TEST(Rs485dAsciiDeviceTest, RequestsAndReplies)
{
    struct Case
    {
        const char* what;
        std::string form;
        std::string request;  // the whole frame as the system sends it
        // Kind and id reach the device only when this is set; in the other rows Silence is a
        // filler.
        bool faulty;
        Kind kind;
        std::string id;
        std::string reply;    // empty: silent
    };
    // The sensor's request STX "01RD" "F7" ETX; the reply's code is the
    // 8-bit sum of "01812,23.5,0" (0x24C), "4C".
    const std::vector<Case> cases = {
        {"the sensor's read", "BCC-2", "\x02" "01RDF7\x03", false, Kind::Silence, "", "\x02" "01812,23.5,04C\x03"},
        {"wrong request code", "BCC-2", "\x02" "01RDF8\x03", false, Kind::Silence, "", ""},
        {"no trailer", "BCC-2", "\x02" "01RDF7", false, Kind::Silence, "", ""},
        {"unknown request", "BCC-2", "\x02" "01WR\x2f\x03", false, Kind::Silence, "", ""},
        {"bad check fault", "BCC-2", "\x02" "01RDF7\x03", true, Kind::BadCheck, "", "\x02" "01812,23.5,05C\x03"},
        // "02812,23.5,0" sums to 0x24D.
        {"other id fault", "BCC-2", "\x02" "01RDF7\x03", true, Kind::OtherId, "", "\x02" "02812,23.5,04D\x03"},
        {"named id fault", "BCC-2", "\x02" "01RDF7\x03", true, Kind::OtherId, "11", "\x02" "11812,23.5,04D\x03"},
        // BCC-3 counts STX too: 0x24C + 2.
        {"BCC-3 device", "BCC-3", "\x02" "01RDF9\x03", false, Kind::Silence, "", "\x02" "01812,23.5,04E\x03"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        rs485d::AsciiDevice device(c.form, {0x03}, "01");
        // Both texts stop before the check code. The device adds code and trailer itself, so one
        // pair serves the BCC-2 and the BCC-3 rows.
        device.AddExchange(TextBytes("\x02" "01RD"), TextBytes("\x02" "01812,23.5,0"));
        DeviceFault fault;
        fault.kind = c.kind;
        fault.id = c.id;
        Bytes reply;
        const bool answered = device.Answer(TextBytes(c.request), c.faulty ? &fault : nullptr, reply);
        EXPECT_EQ(answered, !c.reply.empty()) << i << " " << c.what;
        // Compared for silent rows too: a refused request must leave the reply empty.
        EXPECT_EQ(HexText(reply), HexText(TextBytes(c.reply))) << i << " " << c.what;
    }

    rs485d::AsciiDevice device("BCC-1", {}, "");
    EXPECT_FALSE(device.Accepts(Kind::Exception));
    EXPECT_FALSE(device.Accepts(Kind::OtherId));
    EXPECT_TRUE(device.Accepts(Kind::BadCheck));
    EXPECT_TRUE(device.Accepts(Kind::Parity));
    device.AddExchange(TextBytes("\x02" "A"), TextBytes("\x02" "B"));
    Bytes reply;
    // The BCC-1 code is one raw byte. For the single body byte 0x41 it is 0x41 again, and without
    // a trailer the frame ends there.
    ASSERT_TRUE(device.Answer(HexBytes("02 41 41"), nullptr, reply));
    EXPECT_EQ(HexText(reply), "02 42 42");
}

} // namespace
} // namespace test
} // namespace tarn
