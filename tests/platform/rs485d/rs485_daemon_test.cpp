/*
 * Runs the daemon inside the test process and sends it whole request blocks over its socket, as a
 * client would. A block holds a prefix, a header and one slot per device address; the reply has a
 * status word for the exchange and a status, length and frame per slot. The tests read both the
 * reply and the daemon's own records. Faults are set through the daemon object between exchanges,
 * and the WaitFor calls order the test against its serving threads.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/rs485d/rs485d_test_support.h"
#include "rs485d/rs485_daemon.h"
#include "support/test_support.h"

namespace tarn {
namespace test {
namespace {

using rs485d::DeviceFault;
using rs485d::ExchangeFault;
using rs485d::ModbusRegisters;
using rs485d::Rs485Daemon;

const Bytes kPcsRead = WithCrc(HexBytes("01 03 00 64 00 02"));
const std::string kPcsReply = HexText(WithCrc(HexBytes("01 03 04 0d ac 04 d2")));

// Uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value. The
// plant moves into the daemon, so a test that needs one for itself loads it again.
std::unique_ptr<Rs485Daemon> StartDaemon(const std::string& path, const std::string& plantFile = "plant.xml")
{
    std::string error;
    auto plant = rs485d::Plant::Load(FixturePath("rs485d/" + plantFile), error);
    EXPECT_TRUE(plant) << error;
    auto daemon = std::make_unique<Rs485Daemon>(std::move(plant));
    EXPECT_TRUE(daemon->Start(path, error)) << error;
    return daemon;
}

// A serial block of channel 1 asking the PCS at address 1.
Bytes PcsBlock()
{
    Bytes block = MakeBlock(rs485d::kSerialKind, 1, 3);
    PutLine(block, 1, HexBytes("01 03 f4 01 00 00 32"));
    PutFrame(block, 1, kPcsRead);
    return block;
}

// Leaves the number of uses at its default, which keeps the fault until it is cleared; tests that
// want it once set times to 1.
DeviceFault Fault(DeviceFault::Kind kind, int value = 0)
{
    DeviceFault fault;
    fault.kind = kind;
    fault.value = value;
    return fault;
}

// Lasts one exchange. Channel 0 means any channel, and times 0, set by a test afterwards, keeps
// the fault until it is cleared.
ExchangeFault Exchange(ExchangeFault::Kind kind, int value = 0, int channel = 0)
{
    ExchangeFault fault;
    fault.kind = kind;
    fault.value = value;
    fault.channel = channel;
    fault.times = 1;
    return fault;
}

class Rs485DaemonTest : public ::testing::Test
{
protected:
    void SetUp() override { daemon_ = StartDaemon(Socket()); }
    std::string Socket() const { return dir_ / "com.sock"; }

    // Declared before the daemon so that it is destroyed after it: the daemon must let go of its
    // socket while the directory still exists.
    TempDir dir_;
    std::unique_ptr<Rs485Daemon> daemon_;
};

TEST_F(Rs485DaemonTest, ServesEveryKindOfDeviceAndRecordsTheBlock)
{
    // Serial channel 1: the PCS at 1, a slot without a device at 9, a slot
    // whose address byte is 0 at 4 (not asked), one whose frame is longer
    // than its area at 6.
    Bytes serial = PcsBlock();
    PutFrame(serial, 9, WithCrc(HexBytes("09 03 00 64 00 02")));
    // The last argument sets the slot's address byte to 0, so the frame is present but no device
    // is asked.
    PutFrame(serial, 4, WithCrc(HexBytes("01 03 00 64 00 02")), 0);
    PutFrame(serial, 6, {});
    // The length sits after the address byte, low byte first. It is overwritten here because the
    // frame passed above is empty.
    rs485d::WriteLe16(serial.data() + rs485d::DeviceSlotOffset(1, 6) + 1, 127);
    const ClientResult first = ExchangeBlock(Socket(), serial);
    ASSERT_EQ(first.reply.size(), rs485d::kReplyLength);
    // Trouble in single slots does not touch the status word of the exchange; it stays 0 although
    // two slots fail.
    EXPECT_EQ(StatusWordOf(first.reply), 0u);
    const ReplySlot pcs = SlotOf(first.reply, 1);
    EXPECT_EQ(pcs.status, 0);
    EXPECT_EQ(pcs.length, 9);
    EXPECT_EQ(HexText(pcs.frame), kPcsReply);
    // An address without a device looks to the client like a device that stays silent: a time-out
    // and no bytes.
    EXPECT_EQ(SlotOf(first.reply, 9).status, rs485d::kLineTimeout);
    EXPECT_EQ(SlotOf(first.reply, 9).length, 0);
    EXPECT_EQ(SlotOf(first.reply, 4).status, 0);
    EXPECT_EQ(SlotOf(first.reply, 4).length, 0);
    EXPECT_EQ(SlotOf(first.reply, 6).status, rs485d::kLineLength);

    // Network channel 2: the meter at 1 with its network slot.
    Bytes network = MakeBlock(rs485d::kNetworkKind, 2);
    Bytes line = {1};
    const std::string ip = "192.0.2.20";
    line.insert(line.end(), ip.begin(), ip.end());
    // Pads the address text with zeros up to offset 19, where the numbers of the slot begin. One
    // leading byte and ten characters leave eight zeros.
    line.resize(19, 0);
    line.insert(line.end(), {0xf6, 0x01, 0, 0, 1, 0, 0, 0, 0xf4, 0x01});
    PutLine(network, 1, line);
    PutFrame(network, 1, HexBytes("00 01 00 00 00 06 01 03 00 10 00 04"));
    const ClientResult second = ExchangeBlock(Socket(), network);
    EXPECT_EQ(HexText(SlotOf(second.reply, 1).frame), "00 01 00 00 00 0b 01 03 08 44 bb 80 00 00 01 81 cd");

    // Serial channel 3: the text sensor at 5.
    Bytes text = MakeBlock(rs485d::kSerialKind, 3, 2);
    PutFrame(text, 5, HexBytes("02 30 31 52 44 46 37 03"));
    const ClientResult third = ExchangeBlock(Socket(), text);
    EXPECT_EQ(HexText(SlotOf(third.reply, 5).frame), HexText(TextBytes("\x02" "01812,23.5,04C\x03")));

    // One record per exchange, in the order in which they ended. The list is a local of the test,
    // and the slot pointers found below are used while it lives.
    const auto records = daemon_->Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].block, serial);
    EXPECT_EQ(records[0].channel, 1);
    EXPECT_EQ(records[0].kind, 1);
    EXPECT_EQ(records[0].headerChannel, 1);
    EXPECT_EQ(records[0].headerBaud, 3);
    EXPECT_FALSE(records[0].overlap);
    EXPECT_EQ(records[0].bytesSent, rs485d::kReplyLength);
    const auto* slot = records[0].FindSlot(1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(HexText(slot->line), "01 03 f4 01 00 00 32");
    EXPECT_EQ(HexText(slot->frame), HexText(kPcsRead));
    EXPECT_TRUE(slot->asked);
    ASSERT_NE(records[0].FindSlot(4), nullptr);
    // A slot that was filled but not asked is still recorded, while one that was left empty, like
    // 2, is not found at all.
    EXPECT_FALSE(records[0].FindSlot(4)->asked);
    EXPECT_EQ(records[0].FindSlot(2), nullptr);
    EXPECT_EQ(records[1].block, network);
    ASSERT_NE(records[1].FindSlot(1), nullptr);
    // The line settings are recorded byte for byte, including the zero padding.
    EXPECT_EQ(records[1].FindSlot(1)->line, line);
    EXPECT_NE(records[1].ToLine().find("channel=2 kind=2 status=0"), std::string::npos) << records[1].ToLine();
}

TEST_F(Rs485DaemonTest, MalformedBlocksAskNoDevice)
{
    struct Case
    {
        const char* what;
        size_t offset;   // byte changed in a good block
        uint8_t value;
        uint32_t status;
    };
    // Each row spoils one byte of a good block. The length field of a serial block is 4285, 0x10BD
    // with the low byte first, so 0xBE claims one byte more than is sent.
    const std::vector<Case> cases = {
        {"length field", 0, 0xBE, rs485d::kStatusBadLength},
        {"kind 2 in a serial block", rs485d::kKindOffset, 2, rs485d::kStatusBadKind},
        {"kind 3", rs485d::kKindOffset, 3, rs485d::kStatusBadKind},
        {"reserved word", 5, 1, rs485d::kStatusBadPrefix},
        {"reserved tail", 40, 1, rs485d::kStatusBadPrefix},
        {"header channel", rs485d::kHeaderChannelOffset, 2, rs485d::kStatusBadHeader},
        {"header baud", rs485d::kHeaderBaudOffset, 6, rs485d::kStatusBadHeader},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Bytes block = PcsBlock();
        // A write, so that a device asked by mistake would show.
        PutFrame(block, 1, WithCrc(HexBytes("01 06 00 64 00 07")));
        block[c.offset] = c.value;
        const ClientResult result = ExchangeBlock(Socket(), block);
        // Even a refused block gets a reply of full length; only the status word tells the reason.
        ASSERT_EQ(result.reply.size(), rs485d::kReplyLength) << i << " " << c.what;
        EXPECT_EQ(StatusWordOf(result.reply), c.status) << i << " " << c.what;
        EXPECT_EQ(SlotOf(result.reply, 1).length, 0) << i;
        uint16_t value = 0;
        // Read straight from the device, without an exchange. Had the write been carried out,
        // register 100 would hold 7 instead of 3500.
        ASSERT_TRUE(daemon_->GetRegister(1, 1, ModbusRegisters::Table::Holding, 100, value));
        EXPECT_EQ(value, 3500) << i << " " << c.what;
    }
    // A network block's length with a serial kind byte.
    Bytes network = MakeBlock(rs485d::kNetworkKind, 2);
    // The opposite mix to the table's row with kind 2: the kind byte has to fit the length of the
    // block in both directions.
    network[rs485d::kKindOffset] = 1;
    EXPECT_EQ(StatusWordOf(ExchangeBlock(Socket(), network).reply), rs485d::kStatusBadKind);
    for (const auto& record : daemon_->Records()) {
        for (const auto& slot : record.slots) {
            EXPECT_FALSE(slot.asked) << record.ToLine();
        }
    }
}

TEST_F(Rs485DaemonTest, DeviceFaultsShapeTheReplySlot)
{
    struct Case
    {
        const char* what;
        DeviceFault::Kind kind;
        int value;
        int status;
        int length;
        std::string frame;
    };
    const std::string reply = kPcsReply;
    // The whole reply has 9 bytes. Dropping two leaves 7, which are 7 * 3 - 1 = 20 characters of
    // hex text, as the last byte has no space after it. Parity and framing errors set the status
    // but still deliver the frame. The value 0xFFFF reads as -1 because the length is a signed
    // 16-bit number.
    const std::vector<Case> cases = {
        {"silence", DeviceFault::Kind::Silence, 0, rs485d::kLineTimeout, 0, ""},
        {"truncated", DeviceFault::Kind::Truncate, 2, 0, 7, reply.substr(0, 7 * 3 - 1)},
        {"parity", DeviceFault::Kind::Parity, 0, rs485d::kLineParity, 9, reply},
        {"framing", DeviceFault::Kind::Framing, 0, rs485d::kLineFraming, 9, reply},
        {"length above 438", DeviceFault::Kind::LongLength, 439, 0, 439, ""},
        {"length read as negative", DeviceFault::Kind::LongLength, 0xFFFF, 0, -1, ""},
        {"exception", DeviceFault::Kind::Exception, 2, 0, 5, HexText(WithCrc(HexBytes("01 83 02")))},
        {"other slave", DeviceFault::Kind::OtherId, 0, 0, 9, HexText(WithCrc(HexBytes("02 03 04 0d ac 04 d2")))},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        DeviceFault fault = Fault(c.kind, c.value);
        // One use per row, so that the exchange after it can show the normal reply again.
        fault.times = 1;
        ASSERT_TRUE(daemon_->SetDeviceFault(1, 1, fault)) << i;
        const ClientResult faulty = ExchangeBlock(Socket(), PcsBlock());
        const ReplySlot slot = SlotOf(faulty.reply, 1);
        EXPECT_EQ(slot.status, c.status) << i << " " << c.what;
        EXPECT_EQ(slot.length, c.length) << i << " " << c.what;
        // Lengths of -1 and 439 do not describe a frame that fits the slot's 438 bytes, so only
        // the reported number is checked for them.
        if (c.length > 0 && c.length <= 438) {
            EXPECT_EQ(HexText(slot.frame), c.frame) << i << " " << c.what;
        }
        // The fault lasted one exchange.
        const ClientResult next = ExchangeBlock(Socket(), PcsBlock());
        EXPECT_EQ(HexText(SlotOf(next.reply, 1).frame), reply) << i << " " << c.what;
    }
    // A wrong CRC: the frame fails its check.
    ASSERT_TRUE(daemon_->SetDeviceFault(1, 1, Fault(DeviceFault::Kind::BadCheck)));
    for (int round = 0; round < 2; ++round) {
        const ReplySlot slot = SlotOf(ExchangeBlock(Socket(), PcsBlock()).reply, 1);
        EXPECT_EQ(slot.length, 9);
        EXPECT_FALSE(rs485d::CheckCode::HasValidCrc16(slot.frame)) << round;
    }
    daemon_->ClearDeviceFault(1, 1);
    EXPECT_EQ(HexText(SlotOf(ExchangeBlock(Socket(), PcsBlock()).reply, 1).frame), reply);
    // A fault is refused when there is no device at the address or when its protocol does not know
    // it: Modbus TCP has no check code to spoil, and the text sensor has no exceptions.
    EXPECT_FALSE(daemon_->SetDeviceFault(1, 2, Fault(DeviceFault::Kind::Silence)));
    EXPECT_FALSE(daemon_->SetDeviceFault(2, 1, Fault(DeviceFault::Kind::BadCheck)));
    EXPECT_FALSE(daemon_->SetDeviceFault(3, 5, Fault(DeviceFault::Kind::Exception, 1)));
}

// A text reply cut by cut-data keeps a check code that is right for what is
// left, as a device that sent too little would; the Modbus devices take no
// such fault.
TEST_F(Rs485DaemonTest, CutDataCutsATextBodyUnderARightCheckCode)
{
    // Builds a whole frame from a body. The first character is left out of the BCC-2 sum, so
    // "@01RD" gets "F7" before the closing star.
    const auto frame = [](const std::string& body) {
        Bytes bytes(body.begin(), body.end());
        const Bytes code = rs485d::CheckCode::Ascii("BCC-2", bytes.data(), bytes.size());
        bytes.insert(bytes.end(), code.begin(), code.end());
        bytes.push_back('*');
        return bytes;
    };
    Bytes block = MakeBlock(rs485d::kSerialKind, 3, 3);
    PutFrame(block, 6, frame("@01RD"));
    // The reply body before its check code. Cutting four characters removes the final "0FFF".
    const std::string whole = "@01F0A0FFF600000000230V00010000000FFF";
    EXPECT_EQ(HexText(SlotOf(ExchangeBlock(Socket(), block).reply, 6).frame), HexText(frame(whole)));
    DeviceFault fault = Fault(DeviceFault::Kind::CutData, 4);
    fault.times = 1;
    ASSERT_TRUE(daemon_->SetDeviceFault(3, 6, fault));
    const ReplySlot cut = SlotOf(ExchangeBlock(Socket(), block).reply, 6);
    EXPECT_EQ(cut.status, 0);
    // The expected code is computed anew over the shortened body, which tells this fault from a
    // truncated frame: the check passes and only the content is short.
    EXPECT_EQ(HexText(cut.frame), HexText(frame(whole.substr(0, whole.size() - 4))));
    EXPECT_EQ(HexText(SlotOf(ExchangeBlock(Socket(), block).reply, 6).frame), HexText(frame(whole)));
    EXPECT_FALSE(daemon_->SetDeviceFault(1, 1, Fault(DeviceFault::Kind::CutData, 4)));
}

// A fault of writes only shapes the replies to writes; the reads between
// them are answered as usual and do not use it up.
TEST_F(Rs485DaemonTest, AFaultOfWritesOnlyPassesTheReadsBy)
{
    // The PCS's register 100 written with the value it holds.
    const Bytes write = WithCrc(HexBytes("01 06 00 64 0d ac"));
    Bytes writeBlock = MakeBlock(rs485d::kSerialKind, 1, 3);
    PutLine(writeBlock, 1, HexBytes("01 03 f4 01 00 00 32"));
    PutFrame(writeBlock, 1, write);
    DeviceFault fault = Fault(DeviceFault::Kind::Exception, 4);
    fault.writesOnly = true;
    fault.times = 1;
    ASSERT_TRUE(daemon_->SetDeviceFault(1, 1, fault));
    // Two reads although the fault has a single use: had a read counted, the write below would be
    // answered normally.
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(HexText(SlotOf(ExchangeBlock(Socket(), PcsBlock()).reply, 1).frame), kPcsReply) << read;
    }
    // The reply is the function code 0x06 with its top bit set, then the exception code 4.
    EXPECT_EQ(HexText(SlotOf(ExchangeBlock(Socket(), writeBlock).reply, 1).frame),
              HexText(WithCrc(HexBytes("01 86 04"))));
    // The single use is spent, so this write is answered with its own frame, as Modbus does for
    // function 6.
    EXPECT_EQ(HexText(SlotOf(ExchangeBlock(Socket(), writeBlock).reply, 1).frame), HexText(write));

    std::string error;
    rs485d::FaultTable table;
    auto plant = rs485d::Plant::Load(FixturePath("rs485d/plant.xml"), error);
    ASSERT_TRUE(plant) << error;
    ASSERT_TRUE(plant->ParseFaults("<Faults><DeviceFault channel='1' address='1' kind='truncate' drop='438' "
                                   "on='write'/></Faults>",
                                   table, error))
        << error;
    DeviceFault parsed;
    // Without the last argument the request counts as a read; the fault is neither given out nor
    // used up. The next call passes true for a write and gets it.
    EXPECT_FALSE(table.TakeDeviceFault(1, 1, parsed));
    ASSERT_TRUE(table.TakeDeviceFault(1, 1, parsed, true));
    EXPECT_TRUE(parsed.writesOnly);
    // A fault can apply to any request or to writes only; there is no setting for reads alone.
    EXPECT_FALSE(plant->ParseFaults("<Faults><DeviceFault channel='1' address='1' kind='silence' on='read'/></Faults>",
                                    table, error));
    EXPECT_NE(error.find("on must be any or write"), std::string::npos) << error;
}

TEST_F(Rs485DaemonTest, ExchangeFaults)
{
    struct Case
    {
        const char* what;
        ExchangeFault fault;
        size_t replyBytes;
        uint32_t status;
        bool asked;
    };
    // A status or close-at-once fault acts before a device is asked. The other closing faults act
    // only on the reply, so the devices have already been asked and writes would have taken
    // effect.
    const std::vector<Case> cases = {
        {"status word", Exchange(ExchangeFault::Kind::Status, 9), rs485d::kReplyLength, 9, false},
        {"close without reply", Exchange(ExchangeFault::Kind::CloseWithoutReply), 0, 0, true},
        {"close after 40 bytes", Exchange(ExchangeFault::Kind::CloseAfter, 40), 40, 0, true},
        {"close after 100 bytes", Exchange(ExchangeFault::Kind::CloseAfter, 100), 100, 0, true},
        {"close at once", Exchange(ExchangeFault::Kind::CloseAtOnce), 0, 0, false},
        {"other channel", Exchange(ExchangeFault::Kind::CloseWithoutReply, 0, 2), rs485d::kReplyLength, 0, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Faults and records of the row before are dropped. The count of one record below depends
        // on it.
        daemon_->ClearFaults();
        daemon_->ClearRecords();
        daemon_->AddExchangeFault(c.fault);
        const ClientResult result = ExchangeBlock(Socket(), PcsBlock());
        EXPECT_TRUE(result.connected) << i;
        EXPECT_EQ(result.reply.size(), c.replyBytes) << i << " " << c.what;
        // The status word lies within the first 68 bytes, so it can be read from the reply cut at
        // 100 bytes but not from the one cut at 40.
        if (result.reply.size() >= 68) {
            EXPECT_EQ(StatusWordOf(result.reply), c.status) << i << " " << c.what;
        }
        const auto records = daemon_->Records();
        ASSERT_EQ(records.size(), 1u) << i;
        const auto* slot = records[0].FindSlot(1);
        // A slot that was not recorded counts as not asked, as when the connection is closed
        // before the block is handled.
        EXPECT_EQ(slot != nullptr && slot->asked, c.asked) << i << " " << c.what << " " << records[0].ToLine();
        EXPECT_EQ(records[0].bytesSent, c.replyBytes) << i;
    }
    // Each lasted one exchange.
    daemon_->ClearFaults();
    daemon_->AddExchangeFault(Exchange(ExchangeFault::Kind::CloseAtOnce));
    EXPECT_TRUE(ExchangeBlock(Socket(), PcsBlock()).reply.empty());
    EXPECT_EQ(ExchangeBlock(Socket(), PcsBlock()).reply.size(), rs485d::kReplyLength);
}

TEST_F(Rs485DaemonTest, TwoChannelsAreServedAtOnceAndOverlapsOfOneAreRecorded)
{
    // Channel 1 is held in a slow reply until released; channel 2 is
    // answered meanwhile, so the two run at once.
    ExchangeFault slow = Exchange(ExchangeFault::Kind::Delay, 60000, 1);
    // Without a limit, so that the second connection of channel 1 is held as well.
    slow.times = 0;
    daemon_->AddExchangeFault(slow);
    auto held = std::async(std::launch::async, [this] { return ExchangeBlock(Socket(), PcsBlock()); });
    // The fault applies from the start of the exchange, so once it is active channel 1 is busy
    // while channel 2 is asked.
    ASSERT_TRUE(daemon_->WaitForActive(1, 1, kClientWaitMs));
    Bytes network = MakeBlock(rs485d::kNetworkKind, 2);
    PutFrame(network, 1, HexBytes("00 01 00 00 00 06 01 03 00 10 00 02"));
    const ClientResult other = ExchangeBlock(Socket(), network);
    EXPECT_EQ(HexText(SlotOf(other.reply, 1).frame), "00 01 00 00 00 07 01 03 04 44 bb 80 00");

    // A second connection of channel 1 while the first is held overlaps it.
    auto second = std::async(std::launch::async, [this] { return ExchangeBlock(Socket(), PcsBlock()); });
    // Two exchanges must be active together before the release, or there would be no overlap to
    // record.
    ASSERT_TRUE(daemon_->WaitForActive(1, 2, kClientWaitMs));
    // Keeps later exchanges from being delayed; the two already held still need a release.
    daemon_->ClearFaults();
    // Releases again and again, since one call may come before the second exchange is waiting.
    // Each turn waits at most 10 ms for the third exchange to end.
    while (daemon_->ExchangeCount() < 3) {
        daemon_->ReleaseDelays();
        daemon_->WaitForExchanges(3, 10);
    }
    EXPECT_EQ(HexText(SlotOf(held.get().reply, 1).frame), kPcsReply);
    EXPECT_EQ(HexText(SlotOf(second.get().reply, 1).frame), kPcsReply);
    const auto records = daemon_->Records();
    ASSERT_EQ(records.size(), 3u);
    // Channel 2 was asked later but ended first, which shows that it did not queue behind channel
    // 1.
    EXPECT_EQ(records[0].channel, 2);
    EXPECT_FALSE(records[0].overlap);
    EXPECT_EQ(records[1].channel, 1);
    // Both sides of an overlap are marked, including the exchange that started while the channel
    // was free.
    EXPECT_TRUE(records[1].overlap);
    EXPECT_TRUE(records[2].overlap);
}

// A release that came between an exchange becoming active and its delay
// starting was lost, so the exchange slept its whole delay.
TEST_F(Rs485DaemonTest, AReleaseAfterTheExchangeIsActiveEndsItsDelay)
{
    // The gap between becoming active and starting to wait is short, so many rounds are needed to
    // hit it.
    for (int round = 0; round < 50; ++round) {
        // Ten minutes, so that an exchange which misses its release cannot end in time by sitting
        // out the delay.
        daemon_->AddExchangeFault(Exchange(ExchangeFault::Kind::Delay, 600000, 1));
        auto held = std::async(std::launch::async, [this] { return ExchangeBlock(Socket(), PcsBlock()); });
        ASSERT_TRUE(daemon_->WaitForActive(1, 1, kClientWaitMs)) << round;
        daemon_->ReleaseDelays();
        // A bounded wait turns a lost release into a failure that names its round.
        ASSERT_EQ(held.wait_for(std::chrono::milliseconds(kClientWaitMs)), std::future_status::ready) << round;
        EXPECT_EQ(HexText(SlotOf(held.get().reply, 1).frame), kPcsReply) << round;
    }
}

TEST_F(Rs485DaemonTest, RecordsAreBounded)
{
    daemon_->SetRecordLimit(2);
    for (int i = 0; i < 4; ++i) {
        ExchangeBlock(Socket(), PcsBlock());
    }
    const auto records = daemon_->Records();
    ASSERT_EQ(records.size(), 2u);
    // The oldest records go first: after four exchanges numbers 3 and 4 are left. The count of
    // exchanges is kept apart from the list and is not cut.
    EXPECT_EQ(records[0].sequence, 3u);
    EXPECT_EQ(daemon_->ExchangeCount(), 4u);
}

TEST(Rs485DaemonSocketTest, StaleSocketsAreReplacedOtherFilesRefused)
{
    TempDir dir;
    const std::string path = dir / "com.sock";
    ASSERT_TRUE(MakeStaleSocket(path));
    auto daemon = StartDaemon(path);
    ASSERT_TRUE(daemon->IsRunning());
    EXPECT_EQ(ExchangeBlock(path, PcsBlock()).reply.size(), rs485d::kReplyLength);

    // A socket that is served is not taken over.
    std::string error;
    // Needs no plant, because the starts below are refused on account of the path.
    Rs485Daemon second(nullptr);
    EXPECT_FALSE(second.Start(path, error));
    EXPECT_NE(error.find("served by another process"), std::string::npos) << error;

    daemon->Stop();
    struct stat info;
    // Stopping removes the socket from the file system, so the next start finds nothing in its
    // way.
    EXPECT_NE(lstat(path.c_str(), &info), 0);

    const std::string file = dir / "plain";
    ASSERT_TRUE(WriteTextFile(file, "keep"));
    EXPECT_FALSE(second.Start(file, error));
    EXPECT_NE(error.find("is no socket"), std::string::npos) << error;
    // The refused start must not have deleted or replaced the file, as it would a stale socket.
    EXPECT_EQ(ReadTextFile(file), "keep");

    // A Unix socket address on Linux has room for 108 bytes including the closing zero, so 107
    // characters are the most and 108 are refused.
    EXPECT_FALSE(second.Start(std::string(108, 'a'), error));
    EXPECT_NE(error.find("longer than 107"), std::string::npos) << error;
}

TEST(Rs485DaemonSocketTest, StopEndsAClientThatNeverSends)
{
    TempDir dir;
    const std::string path = dir / "com.sock";
    auto daemon = StartDaemon(path);
    const int fd = ConnectTo(path);
    ASSERT_GE(fd, 0);
    // Only the length field of a serial block, 4285 with the low byte first. The daemon is left
    // waiting for a rest that does not come.
    ASSERT_EQ(send(fd, "\xbd\x10", 2, MSG_NOSIGNAL), 2);
    // Without this wait Stop could run before the connection is accepted, and the case of a client
    // in mid-block would not be tested.
    ASSERT_TRUE(daemon->WaitForAccepted(1, kClientWaitMs));
    daemon->Stop();
    char byte = 0;
    // A result of 0 means that the daemon closed the connection in order; the two bytes brought no
    // reply.
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);
    const auto records = daemon->Records();
    // The broken exchange is recorded too, marked as incomplete, and the records can still be read
    // after Stop.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].complete);
}

} // namespace
} // namespace test
} // namespace tarn
