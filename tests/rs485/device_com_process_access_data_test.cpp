/*
 * Checks the byte layout of the per-channel blocks and what writing a command into them changes.
 * The first test builds blocks of kind 1 (serial), kind 2 (network) and kind 3, which gets no
 * buffer, and compares slot pointers with literal offsets from the block start, so a shifted field
 * shows up as a wrong number. The second fills blocks with leftovers of earlier cycles, calls
 * SetCommandData and compares the outcome with the input bytes or with a Clone taken beforehand.
 * Each case there gets a fresh block, so none depends on the one before.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rs485/access_block_layout.h"
#include "rs485/device_com_process_access_data.h"
#include "rs485/rs485_test_support.h"

namespace tarn {
namespace test {
namespace {

// The initializer runs during static initialization, so the call is made before main starts the
// tests. The pointer itself is not read here; it only gives the call a place at namespace scope.
[[maybe_unused]] ::testing::Environment* const g_boxRoot = AddBoxRootEnvironment();

TEST(DeviceComProcessAccessDataTest, BlockLayouts)
{
    // The prefix holds little-endian integers: the total length at byte 0, the channel number at 8
    // and the kind at 12. Length 4285 is 0x10BD, hence bd 10, and the arguments 2 and 1 follow.
    DeviceComProcessAccessData serial(2, 1);
    ASSERT_EQ(serial.GetLength(), 4285);
    EXPECT_EQ(Hex(serial.GetData(), 16), "bd 10 00 00 00 00 00 00 02 00 00 00 01 00 00 00");
    for (int i = 16; i < serial.GetLength(); ++i) {
        ASSERT_EQ(serial.GetData()[i], 0) << i;
    }
    DeviceComProcessAccessData network(7, 2);
    ASSERT_EQ(network.GetLength(), 4966);
    EXPECT_EQ(Hex(network.GetData(), 16), "66 13 00 00 00 00 00 00 07 00 00 00 02 00 00 00");

    struct Case
    {
        const char* what;
        unsigned char* slot;
        const unsigned char* base;
        long offset;  // -1: no slot
    };
    // Addresses run from 1 to 31 at a fixed stride. Serial port slots take 7 bytes: slot 31 is at
    // 69 + 30 * 7 = 279 and ends at 286, where device slot 1 begins. Network slots take 29 bytes:
    // 68 + 30 * 29 = 938, ending at 967. Device slots take 129 bytes in both kinds.
    const std::vector<Case> cases = {
        {"serial device 1", serial.GetDeviceSlot(1), serial.GetData(), 286},
        {"serial device 31", serial.GetDeviceSlot(31), serial.GetData(), 4156},
        {"serial port 1", serial.GetPortParamSlot(1), serial.GetData(), 69},
        {"serial port 31", serial.GetPortParamSlot(31), serial.GetData(), 279},
        {"serial has no network slot", serial.GetNetworkSlot(1), serial.GetData(), -1},
        {"serial device 0", serial.GetDeviceSlot(0), serial.GetData(), -1},
        {"serial device 32", serial.GetDeviceSlot(32), serial.GetData(), -1},
        {"network device 1", network.GetDeviceSlot(1), network.GetData(), 967},
        {"network device 31", network.GetDeviceSlot(31), network.GetData(), 4837},
        {"network slot 1", network.GetNetworkSlot(1), network.GetData(), 68},
        {"network slot 31", network.GetNetworkSlot(31), network.GetData(), 938},
        {"network has no port slot", network.GetPortParamSlot(1), network.GetData(), -1},
        {"network device -1", network.GetDeviceSlot(-1), network.GetData(), -1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A refused slot is compared with null and not subtracted, because the difference between
        // a null pointer and the block start is undefined.
        if (c.offset < 0) {
            EXPECT_EQ(c.slot, nullptr) << i << " " << c.what;
        } else {
            EXPECT_EQ(c.slot - c.base, c.offset) << i << " " << c.what;
        }
    }
    // The last slots end where the blocks end.
    EXPECT_EQ(4156 + 129, serial.GetLength());
    EXPECT_EQ(4837 + 129, network.GetLength());
    size_t reply = 0;
    ASSERT_TRUE(AccessBlockLayout::ReplySlotOffset(31, reply));
    EXPECT_EQ(reply, 13298u);
    EXPECT_EQ(reply + AccessBlockLayout::kReplySlotSize, AccessBlockLayout::kReplyLength);
    EXPECT_FALSE(AccessBlockLayout::ReplySlotOffset(32, reply));

    // The channel header, kind 1 only.
    EXPECT_TRUE(serial.WriteChannelHeader(5));
    // The header fills bytes 64 to 68, four for the channel number and one for the argument, and
    // port slot 1 follows at 69. In a network block byte 68 already belongs to network slot 1, so
    // the refused call must leave it zero.
    EXPECT_EQ(Hex(serial.GetData() + 64, 5), "02 00 00 00 05");
    EXPECT_FALSE(network.WriteChannelHeader(5));
    EXPECT_EQ(Hex(network.GetData() + 64, 5), "00 00 00 00 00");

    DeviceComProcessAccessData other(1, 3);
    EXPECT_EQ(other.GetLength(), 0);
    EXPECT_EQ(other.GetData(), nullptr);
    EXPECT_EQ(other.GetDeviceSlot(1), nullptr);
    // Address and length would be accepted for kinds 1 and 2, so the refusal comes from the kind
    // having no block.
    const unsigned char command[] = {3, 0, 1, 2, 3};
    EXPECT_FALSE(other.SetCommandData(1, command, 5));
    EXPECT_EQ(other.Clone()->GetLength(), 0);

    // Marks byte 286 + 3 * 129 + 10 = 683, so the comparison also proves that slot contents are
    // copied, not just the prefix.
    serial.GetDeviceSlot(4)[10] = 0x5A;
    const auto copy = serial.Clone();
    ASSERT_EQ(copy->GetLength(), serial.GetLength());
    EXPECT_EQ(std::memcmp(copy->GetData(), serial.GetData(), 4285), 0);
    EXPECT_NE(copy->GetData(), serial.GetData());
    EXPECT_EQ(copy->GetChannelNumber(), 2);
    EXPECT_EQ(copy->GetAccessKind(), 1);
}

TEST(DeviceComProcessAccessDataTest, CommandData)
{
    // A channel block whose devices are 1 and 3, as its cycles left it: both
    // line slots set, device 3's slot asked nothing in the last cycle.
    auto channelBlock = [](int kind) {
        auto block = std::make_unique<DeviceComProcessAccessData>(1, kind);
        for (int a : {1, 3}) {
            unsigned char* line = kind == 1 ? block->GetPortParamSlot(a) : block->GetNetworkSlot(a);
            line[0] = static_cast<unsigned char>(a);
            line[1] = 0x13;
            unsigned char* device = block->GetDeviceSlot(a);
            device[0] = a == 1 ? 1 : 0;
            device[1] = 8;
            // Stale frame bytes, which an accepted command has to overwrite.
            std::memset(device + 3, 0xEE, 8);
        }
        return block;
    };
    const std::vector<unsigned char> command = {6, 0, 3, 3, 0, 0x64, 0, 2, 0x85, 0xF9};
    struct Case
    {
        const char* what;
        int kind;
        int address;
        int length;
        bool accepted;
    };
    // Accepted lengths are 3 to 128. The upper end is the 129-byte device slot less its leading
    // address byte; one byte more would run into the next slot.
    const std::vector<Case> cases = {
        {"serial, address 3", 1, 3, 10, true},
        {"network, address 3", 2, 3, 10, true},
        {"address without a device", 1, 7, 10, true},
        {"address 31", 1, 31, 10, true},
        {"largest frame area", 1, 3, 128, true},
        {"shortest", 1, 3, 3, true},
        {"address 0", 1, 0, 10, false},
        {"address 32", 1, 32, 10, false},
        {"address -3", 2, -3, 10, false},
        {"longer than the frame area", 1, 3, 129, false},
        {"no frame byte", 1, 3, 2, false},
        {"negative length", 1, 3, -1, false},
    };
    // Larger than the longest length tried, so the 128-byte case reads inside the buffer. The
    // filler 0x42 makes bytes beyond the ten of the command recognizable.
    std::vector<unsigned char> bytes(200, 0x42);
    std::copy(command.begin(), command.end(), bytes.begin());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        auto block = channelBlock(c.kind);
        const auto before = block->Clone();
        EXPECT_EQ(block->SetCommandData(c.address, bytes.data(), c.length), c.accepted) << i << " " << c.what;
        if (!c.accepted) {
            // A refusal must leave the whole block as it was, including the address bytes of the
            // other slots.
            EXPECT_EQ(std::memcmp(block->GetData(), before->GetData(), static_cast<size_t>(block->GetLength())), 0)
                << i << " " << c.what;
            continue;
        }
        for (int a = 1; a <= 31; ++a) {
            const unsigned char* line = c.kind == 1 ? block->GetPortParamSlot(a) : block->GetNetworkSlot(a);
            const unsigned char* device = block->GetDeviceSlot(a);
            // Only the addressed slot keeps a non-zero address byte. For address 3, slot 1 drops
            // from 1 to 0 in both areas while slot 3 becomes 3, even though its device byte was 0
            // before.
            const int expected = a == c.address ? c.address : 0;
            EXPECT_EQ(line[0], expected) << i << " " << c.what << " line of " << a;
            EXPECT_EQ(device[0], expected) << i << " " << c.what << " device of " << a;
            // The frame goes into all 31 device slots, not just the addressed one; the address
            // byte alone tells them apart.
            EXPECT_EQ(std::memcmp(device + 1, bytes.data(), static_cast<size_t>(c.length)), 0)
                << i << " " << c.what << " frame area of " << a;
            if (a == 1 || a == 3) {
                EXPECT_EQ(line[1], 0x13) << i << " the line parameters stay";
            }
        }
        // The prefix never changes.
        EXPECT_EQ(std::memcmp(block->GetData(), before->GetData(), 16), 0) << i;
    }
    auto block = channelBlock(1);
    EXPECT_FALSE(block->SetCommandData(3, nullptr, 10));
}

} // namespace
} // namespace test
} // namespace tarn
