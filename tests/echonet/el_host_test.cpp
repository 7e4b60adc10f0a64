/*
 * Runs ElHost's reads, writes and searches over UDP on loopback against an EchonetPeer that plays
 * the nodes. A test first gives the peer its answers, then calls the host, and last compares the
 * frames the host kept, the requests the peer received and the log lines. The peer matches
 * requests byte for byte from the DEOJ on, so a request that differs from the expected one simply
 * gets no answer and the call runs into its time-out. The port numbers, the time-outs and the
 * transaction counter are shared by all hosts of the process, so the fixture sets up its network
 * afresh for each test. Two tests go below ElHost: one turns value texts into property bytes, the
 * other fetches an instance list directly.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "echonet/echonet_frames.h"
#include "echonet/echonet_peer.h"
#include "echonet/loopback_network.h"
#include "echonet/el_host.h"
#include "echonet/el_host_app.h"
#include "echonet/middleware/device_class_table.h"
#include "echonet/middleware/ether.h"
#include "echonet/middleware/middleware_test_support.h"
#include "support/test_support.h"

namespace tarn {
namespace test {

// Nothing reads the pointer. Its initialiser runs for its effect, before the tests start.
[[maybe_unused]] ::testing::Environment* const g_boxRoot = AddBoxRootEnvironment();

namespace {

const std::string kNodeA = "127.0.0.2";
const std::string kNodeB = "127.0.0.3";

// Only the first length bytes belong to the frame; the host puts a zero byte behind them, which
// must not show up in a comparison.
std::string FrameHex(const ElHostFrame& frame)
{
    return Hex(frame.data.data(), frame.length);
}

// The requests a node got carry the host's TID; the peer's replies too.
std::string WithoutTid(const std::string& hex)
{
    // Zeroing bytes 2 and 3 makes a received frame comparable with one built by Frame. Anything
    // shorter than four bytes has no complete TID and stays as it is.
    std::vector<unsigned char> bytes = Bytes(hex);
    if (bytes.size() >= 4) {
        bytes[2] = bytes[3] = 0;
    }
    return Hex(bytes);
}

// Owns the network settings, the peer and the list the host fills. A failed read leaves frames_
// empty, so tests look at both the return code and the list.
class ElHostTest : public ::testing::Test
{
protected:
    // The network comes first because it supplies the ports, and the peer binds its sockets to the
    // remote one. May be called repeatedly within a test: each call gives a new peer without
    // answers or recorded requests.
    void SetUp() override
    {
        // A row that sets up afresh puts the settings of before the test back first.
        TearDown();
        network_ = std::make_unique<LoopbackNetwork>();
        remotePort_ = network_->RemotePort();
        localPort_ = network_->LocalPort();
        peer_ = std::make_unique<EchonetPeer>(remotePort_, std::vector<std::string>{kNodeA, kNodeB});
        frames_ = std::make_shared<std::vector<std::shared_ptr<ElHostFrame>>>();
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the peer joins its thread and closes its sockets before the
        // network goes. A second call finds both pointers null and does nothing.
        peer_.reset();
        network_.reset();
    }

    // A battery at node A, answering a read of codes (and 0x8A, 0x8D).
    void AnswerRead(const std::string& codes, const std::vector<EchonetPeer::Reply>& replies)
    {
        // The prefix is the DEOJ and the ESV 62, so codes must begin with the OPC. A second call
        // with the same codes replaces the earlier answer.
        peer_->Answer(kNodeA, "02 7D 01 62 " + codes, replies);
    }

    std::unique_ptr<LoopbackNetwork> network_;
    uint16_t remotePort_ = 0;
    uint16_t localPort_ = 0;
    std::unique_ptr<EchonetPeer> peer_;
    ElHostFrameList frames_;
    ElHost host_;
};

// OPC 04, then the wanted 0xE0 and the three codes the host adds by itself, 0x8A, 0x8D and 0x83,
// each with a PDC of 00.
const std::string kReadE0 = "04 E0 00 8A 00 8D 00 83 00";
// Has no 0x83 although the request asks for it; the host takes a reply with fewer properties than
// requested.
const std::string kBatteryReply =
    Frame("02 7D 01", "72", {Property(0xE0, "00 00 01 2C"), Property(0x8A, "00 00 FE"), Property(0x8D, "41")});

TEST_F(ElHostTest, AReadAsksTheNodeAndKeepsTheReplyWithItsAddress)
{
    AnswerRead(kReadE0, {{kNodeA, kBatteryReply}});
    ASSERT_EQ(0, host_.Read(frames_, 0x027D01, {0xE0}, kNodeA));
    ASSERT_EQ(1U, frames_->size());
    EXPECT_EQ(kNodeA, frames_->at(0)->address);
    EXPECT_EQ(remotePort_, frames_->at(0)->port);
    EXPECT_EQ(kBatteryReply, WithoutTid(FrameHex(*frames_->at(0))));
    // The byte after the frame is zero and is not counted in length.
    EXPECT_EQ(0, frames_->at(0)->data[frames_->at(0)->length]);
    EXPECT_EQ(std::vector<std::string>{"02 7D 01 62 " + kReadE0}, peer_->ReceivedAt(kNodeA));
    EXPECT_TRUE(peer_->ReceivedAt("group").empty());
}

TEST_F(ElHostTest, AReadOfAnUnknownCodeAsksForWhoAnswersOnly)
{
    // 0xF9 is not known for this object, so it is left out of the request: OPC is 03, for the
    // three added codes alone. The read still succeeds.
    AnswerRead("03 8A 00 8D 00 83 00", {{kNodeA, Frame("02 7D 01", "72", {Property(0x8A, "00 00 FE"),
                                                                   Property(0x8D, "41")})}});
    StdoutCapture out;
    EXPECT_EQ(0, host_.Read(frames_, 0x027D01, {0xF9}, kNodeA));
    EXPECT_EQ("<MidCreateRequest>: invalid EPC code-2.eoj[0x027D01] epc[0xF9]\n", out.Text());
    EXPECT_EQ(std::vector<std::string>{"02 7D 01 62 03 8A 00 8D 00 83 00"}, peer_->ReceivedAt(kNodeA));
}

TEST_F(ElHostTest, AReadGoesToOneNodeOnly)
{
    LogCapture log;
    // A group address would reach several nodes at once. Both addresses are refused before
    // anything is sent, as the empty list of received requests shows.
    EXPECT_EQ(-1, host_.Read(frames_, 0x027D01, {0xE0}, "224.0.23.0"));
    EXPECT_EQ(-1, host_.Read(frames_, 0x027D01, {0xE0}, "not an address"));
    EXPECT_TRUE(log.Contains("ElHost Invalid node address [224.0.23.0]")) << log.Text();
    EXPECT_TRUE(peer_->Received().empty());
}

TEST_F(ElHostTest, AReadWithoutReplyEndsAtItsTimeOut)
{
    // Keeps the test short: the peer has no answer, so the read lasts for the whole time-out.
    el_host_network().replyTimeoutMs = 50;
    LogCapture log;
    EXPECT_EQ(-1, host_.Read(frames_, 0x027D01, {0xE0}, kNodeA));
    EXPECT_TRUE(frames_->empty());
    EXPECT_TRUE(log.Contains("ElHost <hostApp_run>:el_host_recv() error Timeout.")) << log.Text();
}

TEST_F(ElHostTest, BadDatagramsAreRefusedAndTheGenuineReplyStillTaken)
{
    // Each bad datagram differs from a good reply in one respect. For "PDC past the end", the PDC
    // says 05 but four bytes follow; for "OPC beyond the bytes", OPC says 02 but one property is
    // there. The wrong TID needs keepTid, or the peer would write the request's TID over AB CD.
    // The wrong sender and the wrong SEOJ do carry the right TID, so only the address or the
    // object gives them away.
    const struct
    {
        const char* what;
        EchonetPeer::Reply bad;
        std::string line;
    } rows[] = {
        {"under 12 bytes", {kNodeA, "10 81 00 00 02 7D 01 0E F0 01 72"}, "el_host_recv: MidRecvDeviceChk error.("},
        {"wrong EHD1", {kNodeA, "11 81 00 00 02 7D 01 0E F0 01 72 01 E0 04 00 00 00 01"}, "MidRecvDeviceChk error"},
        {"wrong EHD2", {kNodeA, "10 82 00 00 02 7D 01 0E F0 01 72 01 E0 04 00 00 00 01"}, "MidRecvDeviceChk error"},
        {"wrong TID", {kNodeA, "10 81 AB CD 02 7D 01 0E F0 01 72 01 E0 04 00 00 00 01", true},
         "MidRecvDeviceChk error"},
        {"OPC beyond the bytes", {kNodeA, "10 81 00 00 02 7D 01 0E F0 01 72 02 E0 04 00 00 00 01"},
         "MidRecvDeviceChk error"},
        {"PDC past the end", {kNodeA, "10 81 00 00 02 7D 01 0E F0 01 72 01 E0 05 00 00 00 01"},
         "MidRecvDeviceChk error"},
        {"wrong SEOJ", {kNodeA, Frame("02 7D 02", "72", {Property(0xE0, "00 00 00 01")})},
         "el_host_recv: reply of another object ignored. [027d02]"},
        {"wrong sender", {kNodeB, Frame("02 7D 01", "72", {Property(0xE0, "00 00 00 01")})},
         "el_host_recv: reply from another address ignored. [127.0.0.3]"},
        {"an INF", {kNodeA, Frame("02 7D 01", "73", {Property(0x80, "30")})}, "MidRecvDeviceChk error"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        // Without this, frames of the row before would count towards the size checked below.
        frames_->clear();
        // The bad datagram goes out first, so the host has to pass over it and keep waiting within
        // the same read.
        AnswerRead(kReadE0, {rows[i].bad, {kNodeA, kBatteryReply}});
        LogCapture log;
        EXPECT_EQ(0, host_.Read(frames_, 0x027D01, {0xE0}, kNodeA)) << "row " << i << " " << rows[i].what;
        ASSERT_EQ(1U, frames_->size()) << "row " << i << " " << rows[i].what;
        EXPECT_EQ(kBatteryReply, WithoutTid(FrameHex(*frames_->at(0)))) << "row " << i << " " << rows[i].what;
        EXPECT_TRUE(log.Contains(rows[i].line)) << "row " << i << " " << rows[i].what << ": " << log.Text();
    }
}

TEST_F(ElHostTest, AStreamOfNotificationsNeitherHidesTheReplyNorHoldsTheLock)
{
    // The notifications come from the node being read and go to the host's own port, so neither
    // address nor port tells them from the reply.
    peer_->StartStream(kNodeA, localPort_, Frame("02 7D 01", "73", {Property(0x80, "30")}));
    AnswerRead(kReadE0, {{kNodeA, kBatteryReply}});
    EXPECT_EQ(0, host_.Read(frames_, 0x027D01, {0xE0}, kNodeA));
    ASSERT_EQ(1U, frames_->size());
    EXPECT_EQ(kBatteryReply, WithoutTid(FrameHex(*frames_->at(0))));

    // No answer: the read ends at its deadline although datagrams keep coming.
    el_host_network().replyTimeoutMs = 100;
    frames_->clear();
    // The peer has no answer for a read of 0x80, so the notifications are all that arrives. A
    // time-out that started again with each datagram would never end here.
    EXPECT_EQ(-1, host_.Read(frames_, 0x027D01, {0x80}, kNodeA));
    EXPECT_TRUE(frames_->empty());
    peer_->StopStream();
    // The same host can read again at once, which shows that the failed read gave the lock back.
    EXPECT_EQ(0, host_.Read(frames_, 0x027D01, {0xE0}, kNodeA));
}

TEST_F(ElHostTest, TheTransactionCounterWrapsAfter65535)
{
    AnswerRead(kReadE0, {{kNodeA, kBatteryReply}});
    // The counter holds the TID of the next request: the first goes out with FF FF, the counter
    // becomes 0, and the second goes out with 00 00.
    el_host_transaction_counter() = 65535;
    ASSERT_EQ(0, host_.Read(frames_, 0x027D01, {0xE0}, kNodeA));
    EXPECT_EQ(0, el_host_transaction_counter());
    ASSERT_EQ(0, host_.Read(frames_, 0x027D01, {0xE0}, kNodeA));
    const std::vector<EchonetPeer::Request> requests = peer_->Received();
    ASSERT_EQ(2U, requests.size());
    EXPECT_EQ("FF FF", Hex(requests[0].bytes.data() + 2, 2));
    EXPECT_EQ("00 00", Hex(requests[1].bytes.data() + 2, 2));
    // Bytes 4 to 6 are the SEOJ. They follow the TID directly and must be untouched by its wrap.
    EXPECT_EQ("0E F0 01", Hex(requests[1].bytes.data() + 4, 3));
    EXPECT_EQ(1, el_host_transaction_counter());
}

// Each thread has its own ElHost and its own list, so what the two share is the state of the
// process. If their reads overlapped, one could take or discard the other's reply.
TEST_F(ElHostTest, ConcurrentReadsRunOneAtATime)
{
    AnswerRead(kReadE0, {{kNodeA, kBatteryReply}});
    int failures[2] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([t, &failures] {
            ElHost host;
            for (int i = 0; i < 10; ++i) {
                auto frames = std::make_shared<std::vector<std::shared_ptr<ElHostFrame>>>();
                // Counts a read as failed on an error code or on any number of frames but one.
                // Each thread adds to its own element, and the sums are read after the joins, so
                // no lock is needed.
                failures[t] += host.Read(frames, 0x027D01, {0xE0}, kNodeA) != 0 || frames->size() != 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, failures[0]);
    EXPECT_EQ(0, failures[1]);
}

TEST_F(ElHostTest, WritesSendTheValueBytesAndJudgeTheReply)
{
    const std::string setRes = Frame("02 7D 01", "71", {Property(0xA6, "")});
    // The texts "0x50" and "80" are the same byte, 50. For 0xE7 the value takes four bytes, high
    // byte first: 1000 is 00 00 03 E8. The field failed is what Write returns: true means failure,
    // unlike Read, which returns 0 for success.
    const struct
    {
        const char* what;
        uint8_t epc;
        std::string text;
        std::string request;
        std::vector<EchonetPeer::Reply> replies;
        bool failed;
        std::string line;
    } rows[] = {
        {"hex text", 0xA6, "0x50", "02 7D 01 61 01 A6 01 50", {{kNodeA, setRes}}, false,
         "ElHost ac_charging_upper_limit_setting : EPC[a6] Response OK! ret[0]"},
        {"decimal text", 0xA6, "80", "02 7D 01 61 01 A6 01 50", {{kNodeA, setRes}}, false, "Response OK! ret[0]"},
        {"unsigned 32", 0xE7, "1000", "02 7D 01 61 01 E7 04 00 00 03 E8",
         {{kNodeA, Frame("02 7D 01", "71", {Property(0xE7, "")})}}, false,
         "specify_charging_energy_one : EPC[e7] Response OK! ret[0]"},
        // A refusal ends the write at once: a later acceptance is not waited for.
        {"refused", 0xE7, "1000", "02 7D 01 61 01 E7 04 00 00 03 E8",
         {{kNodeA, Frame("02 7D 01", "51", {Property(0xE7, "00 00 03 E8")})},
          {kNodeA, Frame("02 7D 01", "71", {Property(0xE7, "")})}},
         true, "specify_charging_energy_one : EPC[e7] Response Error! ret[-1]"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        // A new peer for each row, so ReceivedAt holds this row's request alone, although two rows
        // send the same bytes.
        SetUp();
        peer_->Answer(kNodeA, rows[i].request, rows[i].replies);
        LogCapture log;
        const bool failed = host_.Write(rows[i].epc, rows[i].text, 0x027D01, "StorageBattery", "0x0000FE", kNodeA);
        EXPECT_EQ(rows[i].failed, failed) << "row " << i << " " << rows[i].what;
        EXPECT_EQ(std::vector<std::string>{rows[i].request}, peer_->ReceivedAt(kNodeA)) << "row " << i;
        EXPECT_TRUE(log.Contains(rows[i].line)) << "row " << i << " " << rows[i].what << ": " << log.Text();
        TearDown();
    }
}

TEST_F(ElHostTest, AValueTextThatCannotBeMadeIntoBytesIsNotSent)
{
    // 0xA6 holds one byte, so 300 is too large; 0xE7 is a single unsigned value, so neither a sign
    // nor a second value fits. The last two codes have no entry for this object, and without one
    // there is no layout to convert the text to.
    const struct
    {
        uint8_t epc;
        std::string text;
        std::string line;
    } rows[] = {
        {0xA6, "300", "Wrong value \"300\"."},
        {0xA6, "abc", "Wrong value \"abc\"."},
        {0xA6, "", "Wrong value \"\"."},
        {0xE7, "-1", "Wrong value \"-1\"."},
        {0xE7, "1,2", "Wrong value \"1,2\"."},
        {0xF5, "1", "Write of an unknown property refused [027d01][f5]"},
        {0x00, "1", "Write of an unknown property refused [027d01][00]"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        LogCapture log;
        EXPECT_TRUE(host_.Write(rows[i].epc, rows[i].text, 0x027D01, "StorageBattery", "0x000001", kNodeA))
            << "row " << i << " [" << rows[i].text << "]";
        EXPECT_TRUE(log.Contains(rows[i].line)) << "row " << i << ": " << log.Text();
    }
    // The value 80 is good here, so it is the group address that makes the write fail.
    EXPECT_TRUE(host_.Write(0xA6, "80", 0x027D01, "StorageBattery", "", "224.0.23.0"));
    // Covers all the writes above: each is refused before a datagram leaves.
    EXPECT_TRUE(peer_->Received().empty());
}

// Numbers follow C notation, so "010" is octal and gives 08. A comma separates values, an empty
// item is skipped, and missing values are filled with zeros: "1,2" for the three bytes of 0x8A
// gives 01 02 00. Too many values, trailing text or a value out of range fail. Fields of one
// property may differ in width: for 0xEA, 2016 becomes 07 E0, the next five values one byte each,
// and 300 the four bytes 00 00 01 2C. Negative numbers are two's complement, so -200 in four bytes
// is FF FF FF 38.
TEST(ElHostSetDefaultProperty, MakesTheBytesOfEachType)
{
    const struct
    {
        uint32_t eoj;
        uint8_t epc;
        std::string text;
        int code;
        std::string bytes;
    } rows[] = {
        {0x027D01, 0xA6, "0x50", 0, "50"},
        {0x027D01, 0xA6, "80", 0, "50"},
        {0x027D01, 0xA6, "0x5", 0, "05"},
        {0x027D01, 0xA6, "010", 0, "08"},
        {0x027D01, 0xA6, " 7 ", 0, "07"},
        {0x027D01, 0xA6, "255", 0, "FF"},
        {0x027D01, 0xA6, "256", -1, ""},
        {0x027D01, 0xA6, "0x123", -1, ""},
        {0x027D01, 0xA6, "0x", -1, ""},
        {0x027D01, 0xA6, "0x1G", -1, ""},
        {0x027D01, 0xA6, "-1", -1, ""},
        {0x027D01, 0xA6, "1,2", -1, ""},
        {0x027D01, 0xA6, "7 apples", -1, ""},
        {0x027D01, 0x8A, "0x50", 0, "50 00 00"},
        {0x027D01, 0x8A, "1,2", 0, "01 02 00"},
        {0x027D01, 0x8A, "1,\n,2", 0, "01 02 00"},
        {0x027D01, 0x8A, "1,2,3,4", -1, ""},
        {0x027D01, 0xE7, "1000", 0, "00 00 03 E8"},
        {0x027D01, 0xE7, "4294967295", 0, "FF FF FF FF"},
        {0x027D01, 0xE7, "4294967296", -1, ""},
        {0x027D01, 0xE7, "99999999999999999999999", -1, ""},
        {0x027D01, 0xD3, "-200", 0, "FF FF FF 38"},
        {0x027D01, 0xD3, "-2147483648", 0, "80 00 00 00"},
        {0x027D01, 0xD3, "-2147483649", -1, ""},
        {0x027D01, 0xD4, "-1", 0, "FF FF"},
        {0x027D01, 0xD4, "--1", -1, ""},
        {0x027D01, 0xCA, "1,2", 0, "00 01 00 02"},
        {0x027D01, 0xCA, "1", 0, "00 01 00 00"},
        {0x027D01, 0xCA, "1,2,3", -1, ""},
        {0x027D01, 0x83, "0xFE00", 0, "FE 00"},
        {0x027D01, 0x83, "1,2,3", 0, "01 02 03"},
        {0x027D01, 0x9A, "65,5", 0, "41 00 00 00 05"},
        {0x028801, 0xEA, "2016,1,2,3,4,5,300", 0, "07 E0 01 02 03 04 05 00 00 01 2C"},
        {0x028801, 0xEA, "70000", -1, ""},
        {0x028801, 0xEC, "2016,1,2,3,4,5,1,2", 0, "07 E0 01 02 03 04 05 00 00 00 01 00 00 00 02"},
        {0x028801, 0xED, "2016,1,2,3,4,5", 0, "07 E0 01 02 03 04 05"},
        {0x028801, 0xED, "2016,1,2,3,4,5,6", -1, ""},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const PropertyAnalysisRecord* table = nullptr;
        const PropertyAnalysisRecord* record = nullptr;
        // The object selects the table and the code selects the record in it; the conversion takes
        // its layout from that record. Both lookups must succeed, or record would stay null.
        ASSERT_EQ(0, MidGetAnalysisTable(rows[i].eoj, &table)) << "row " << i;
        ASSERT_EQ(0, MidFindAnalysisRecord(rows[i].eoj, rows[i].epc, 0, table, &record)) << "row " << i;
        // Neither 0 nor the size of a row, so a failing row shows that the function itself sets
        // size to 0.
        uint8_t size = 99;
        unsigned char data[255];
        LogCapture log;
        EXPECT_EQ(rows[i].code, el_host_set_default_property(rows[i].text, record, &size, data))
            << "row " << i << " [" << rows[i].text << "]";
        // After a failure the length is 0, so the contents of data, which may not have been
        // written, are not read.
        EXPECT_EQ(rows[i].bytes, Hex(data, rows[i].code == 0 ? size : 0)) << "row " << i << " [" << rows[i].text << "]";
        EXPECT_EQ(rows[i].code == 0 ? Bytes(rows[i].bytes).size() : 0U, size) << "row " << i;
        EXPECT_EQ(rows[i].code != 0, log.Contains("Wrong value \"")) << "row " << i << ": " << log.Text();
    }
    const PropertyAnalysisRecord* table = nullptr;
    const PropertyAnalysisRecord* record = nullptr;
    ASSERT_EQ(0, MidGetAnalysisTable(0x028801, &table));
    ASSERT_EQ(0, MidFindAnalysisRecord(0x028801, 0xE2, 0, table, &record));
    uint8_t size = 0;
    unsigned char data[255];
    // 5 takes two bytes and 1 takes four, six in all, yet size is the full 194 of the property.
    // The seventh byte compared below is the first one filled with zero.
    ASSERT_EQ(0, el_host_set_default_property("5,1", record, &size, data));
    EXPECT_EQ(194, size);
    EXPECT_EQ("00 05 00 00 00 01 00", Hex(data, 7));
}

// Search: node A is a battery with its Get map in bitmap form, node B a
// solar unit whose 0xD6 and Get map claim more than they list.
class ElHostSearchTest : public ElHostTest
{
protected:
    void SetUp() override
    {
        ElHostTest::SetUp();
        // Set after the base SetUp, when the network that restores the settings at the end is in
        // place.
        el_host_network().replyTimeoutMs = 300;
    }

    // Plays one object in the two steps the host takes: it first reads 0x82 and the Get map 0x9F,
    // then the properties found in the map. The argument get starts with the OPC and must name
    // exactly the codes the host picks from map, or the second request stays unanswered.
    void AnswerObject(const std::string& node, uint32_t eoj, const std::string& map, const std::string& get,
                      const std::vector<std::string>& values)
    {
        const std::string object = EojHex(eoj);
        peer_->Answer(node, object + " 62 02 82 00 9F 00",
                      {{node, Frame(object, "72", {Property(0x82, "00 00 4A 00"), Property(0x9F, map)})}});
        peer_->Answer(node, object + " 62 " + get, {{node, Frame(object, "72", values)}});
    }
};

// A read of 0xD6 from object 0E F0 01, as it arrives at the group socket.
const std::string kSearchRequest = "0E F0 01 62 01 D6 00";

TEST_F(ElHostSearchTest, EveryNodeAnsweringInTimeIsAskedForItsObjects)
{
    // Node A lists one object and says so; node B says five but lists one. Node A's reply is sent
    // twice below, and the second copy must be dropped.
    const std::string nodeA = Frame("0E F0 01", "72", {Property(0xD6, InstanceList(1, {0x027D01}))});
    const std::string nodeB = Frame("0E F0 01", "72", {Property(0xD6, InstanceList(5, {0x027901}))});
    peer_->Answer("group", kSearchRequest, {{kNodeA, nodeA}, {kNodeB, nodeB}, {kNodeA, nodeA}});
    // In the bitmap, the byte's place gives the low digit of the code and the bit the high one,
    // from 8 up. The first byte, 01, has bit 0 set: 0x80. The fifth, 40, has bit 6 set: 0xE4. The
    // leading 03 claims one more than that.
    AnswerObject(kNodeA, 0x027D01, "03 01 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00", "02 80 00 E4 00",
                 {Property(0x80, "30"), Property(0xE4, "50")});
    // Claims nine codes and lists two. The host must ask for 0x80 and 0xE0 and not read on past
    // the end of the map.
    AnswerObject(kNodeB, 0x027901, "09 80 E0", "02 80 00 E0 00", {Property(0x80, "30"), Property(0xE0, "01 F4")});

    LogCapture log;
    ASSERT_EQ(0, host_.Search(frames_));
    // The nodes may finish in either order, so the frames are compared without order. A multiset
    // still counts them, so a duplicate from node A would show.
    std::multiset<std::string> got;
    for (const auto& frame : *frames_) {
        got.insert(frame->address + " " + WithoutTid(FrameHex(*frame)));
    }
    // Two frames for each node: its object list and its property values. The replies with the Get
    // maps are used on the way but not kept.
    const std::multiset<std::string> expected = {
        kNodeA + " " + nodeA,
        kNodeB + " " + nodeB,
        kNodeA + " " + Frame("02 7D 01", "72", {Property(0x80, "30"), Property(0xE4, "50")}),
        kNodeB + " " + Frame("02 79 01", "72", {Property(0x80, "30"), Property(0xE0, "01 F4")}),
    };
    EXPECT_EQ(expected, got);
    EXPECT_EQ((std::vector<std::string>{"02 7D 01 62 02 82 00 9F 00", "02 7D 01 62 02 80 00 E4 00"}),
              peer_->ReceivedAt(kNodeA));
    EXPECT_EQ((std::vector<std::string>{"02 79 01 62 02 82 00 9F 00", "02 79 01 62 02 80 00 E0 00"}),
              peer_->ReceivedAt(kNodeB));
    EXPECT_EQ(std::vector<std::string>{kSearchRequest}, peer_->ReceivedAt("group"));
    EXPECT_TRUE(log.Contains("el_host_recv: node already recorded. [127.0.0.2]")) << log.Text();
    // The record of answering nodes lasts for one search; entries left behind would be asked again
    // by the next.
    EXPECT_TRUE(el_host_remote_objects().empty());
}

TEST_F(ElHostSearchTest, ASearchWithoutAnswerFails)
{
    LogCapture log;
    // Unlike the read time-out, this one is for the group request: no node answers, so there is
    // nobody to ask further.
    EXPECT_EQ(-1, host_.Search(frames_));
    EXPECT_TRUE(frames_->empty());
    EXPECT_TRUE(log.Contains("<hostApp_run>:el_host_recv() error Timeout.")) << log.Text();
}

TEST_F(ElHostSearchTest, AListThatCannotFitItsFieldDropsTheNode)
{
    // 255 bytes of 0xD6 do not fit its 253; node B is still taken.
    std::string tooLong = "54";
    // One count byte and 254 more make 255. A full list is 1 + 84 * 3 = 253 bytes.
    for (int i = 0; i < 254; ++i) {
        tooLong += " 01";
    }
    // An empty list is a valid answer: node B's frame is kept, and with no objects there is
    // nothing more to ask it.
    const std::string nodeB = Frame("0E F0 01", "72", {Property(0xD6, InstanceList(0, {}))});
    peer_->Answer("group", kSearchRequest,
                  {{kNodeA, Frame("0E F0 01", "72", {Property(0xD6, tooLong)})}, {kNodeB, nodeB}});
    LogCapture log;
    ASSERT_EQ(0, host_.Search(frames_));
    ASSERT_EQ(1U, frames_->size());
    EXPECT_EQ(kNodeB, frames_->at(0)->address);
    EXPECT_TRUE(log.Contains("remote object set error!")) << log.Text();
    EXPECT_TRUE(peer_->ReceivedAt(kNodeA).empty());
    EXPECT_TRUE(peer_->ReceivedAt(kNodeB).empty());
}

TEST_F(ElHostSearchTest, AnIncompleteListIsFetchedByInstanceListRequest)
{
    // Objects 01 31 01 to 01 31 5A, since 90 is 0x5A. The first 84 fill one list of 253 bytes, and
    // 6 are left over.
    std::vector<uint32_t> objects;
    for (uint32_t i = 1; i <= 90; ++i) {
        objects.push_back(0x013100 | i);
    }
    const std::vector<uint32_t> first(objects.begin(), objects.begin() + 84);
    const std::vector<uint32_t> rest(objects.begin() + 84, objects.end());
    // The count says 90 but 84 are listed. That difference makes the host send the request with
    // ESV 63 for 0xD5.
    peer_->Answer("group", kSearchRequest,
                  {{kNodeA, Frame("0E F0 01", "72", {Property(0xD6, InstanceList(90, first))})}});
    // Both parts arrive in one frame, as two properties with the same code. The ESV is 73, which a
    // plain read refuses but which is the proper answer to a 63.
    peer_->Answer(kNodeA, "0E F0 01 63 01 D5 00",
                  {{kNodeA, Frame("0E F0 01", "73",
                                  {Property(0xD5, InstanceList(84, first)), Property(0xD5, InstanceList(6, rest))})}});
    for (uint32_t eoj : objects) {
        AnswerObject(kNodeA, eoj, "01 80", "01 80 00", {Property(0x80, "30")});
    }
    ASSERT_EQ(0, host_.Search(frames_));
    // The 0xD6 reply and one frame of values for each of the 90 objects; the reply with 0xD5 is
    // not kept.
    EXPECT_EQ(91U, frames_->size());
    const std::vector<std::string> asked = peer_->ReceivedAt(kNodeA);
    // One request for the list, then two for each object: its Get map and its values. That makes
    // 181.
    ASSERT_EQ(1U + 2 * 90, asked.size());
    EXPECT_EQ("0E F0 01 63 01 D5 00", asked[0]);
    EXPECT_EQ("01 31 5A 62 01 80 00", asked.back());
}

TEST_F(ElHostTest, TheInstanceListHoldsAtMost254Objects)
{
    std::vector<std::string> lists;
    // Four lists of 84 offer 336 objects, more than the host takes. The block number is the middle
    // byte of the code, so a code tells where it stood.
    for (uint32_t block = 0; block < 4; ++block) {
        std::vector<uint32_t> eojs;
        for (uint32_t i = 0; i < 84; ++i) {
            eojs.push_back(0x010000 | (block << 8) | i);
        }
        lists.push_back(Property(0xD5, InstanceList(84, eojs)));
    }
    peer_->Answer(kNodeA, "0E F0 01 63 01 D5 00", {{kNodeA, Frame("0E F0 01", "73", lists)}});
    RemoteObject record{};
    snprintf(record.address, sizeof record.address, "%s", kNodeA.c_str());
    record.port = remotePort_;
    EtherContext ctx = el_host_context();
    // The socket must be open before get_eoj_list uses the context. The result below is checked
    // with EXPECT, so ether_close runs even when it is wrong.
    ASSERT_EQ(0, ether_open(&ctx));
    // Ten spare elements, all zero, to show a write beyond the limit.
    uint32_t list[kElHostMaxObjects + 10] = {};
    // Goes in as the room in list and comes back as the number of objects stored.
    size_t count = kElHostMaxObjects;
    EXPECT_EQ(0, get_eoj_list(&ctx, &record, list, &count));
    ether_close(&ctx);
    EXPECT_EQ(254U, count);
    EXPECT_EQ(0x010000U, list[0]);
    // Three full lists give 252 objects, so elements 252 and 253 are the first two of the fourth:
    // 0x010300 and 0x010301.
    EXPECT_EQ(0x010301U, list[253]);
    EXPECT_EQ(0U, list[254]);
}

} // namespace
} // namespace test
} // namespace tarn
