/*
 * Runs the ECHONET Lite frame functions over tables of frames written as spaced hex. Bytes turns a
 * row into raw bytes and Hex turns results back into text, so a failed comparison stays readable.
 * Build lays out requests from codes and values, and Reply makes answers to be parsed. Both kinds
 * share a 12-byte head of two header bytes, TID, SEOJ, DEOJ, ESV and OPC, followed by properties
 * of code, length (PDC) and data. Numbers stand high byte first in a frame and are expected low
 * byte first once read, so the expectations assume a little-endian host.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "echonet/middleware/mid_frame.h"
#include "echonet/middleware/mid_result.h"
#include "echonet/middleware/middleware_test_support.h"

namespace tarn {
namespace test {
namespace {

// One property to write. The hex is in frame order, because the request carries the bytes
// unchanged: "00 00 03 E8" comes out as PDC 04 and the same four bytes.
struct SetValue
{
    uint8_t epc;
    std::string hex;
};

// The hex of n bytes counting up from first.
std::string Counting(size_t n, unsigned first = 0)
{
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        // The cast wraps above 255, so callers pick first and n to stay within a byte:
        // Counting(255, 1) runs from 01 to FF.
        bytes[i] = static_cast<unsigned char>(first + i);
    }
    return Hex(bytes);
}

// What one call of MidCreateRequest left behind, gathered so that a row can compare the result
// code, the bytes and the messages separately.
struct Built
{
    int code;
    // Hex of only as many bytes as the call reported as its length, so it is empty when that
    // length is 0.
    std::string frame;
    std::string printed;
};

// Turns the readable lists into the parallel arrays that MidCreateRequest takes: codes, sizes and
// one block of data. The source object is fixed at 0x0EF001. A value must fit in kMidValueSize
// bytes, and its size in the single byte of a PDC.
Built Build(uint16_t tid, uint32_t deoj, uint8_t esv, const std::vector<uint8_t>& getCodes,
            const std::vector<SetValue>& setValues, size_t room = 2048)
{
    std::vector<uint8_t> codes;
    std::vector<uint8_t> sizes;
    std::vector<unsigned char> data(setValues.size() * kMidValueSize);
    for (size_t i = 0; i < setValues.size(); ++i) {
        const std::vector<unsigned char> bytes = Bytes(setValues[i].hex);
        codes.push_back(setValues[i].epc);
        sizes.push_back(static_cast<uint8_t>(bytes.size()));
        // Value i starts at i * kMidValueSize however short the values before it are. Packing them
        // closely would make the second value be read from the wrong place.
        std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<long>(i * kMidValueSize));
    }
    std::vector<unsigned char> frame(room);
    // Starts at a wrong length on purpose: a refused request has to set it to 0, or the frame
    // below would not be empty.
    uint16_t length = 99;
    // Has to exist before the call, since the messages go to stdout while the frame is being
    // built.
    StdoutCapture out;
    const int code = MidCreateRequest(tid, 0x0EF001, deoj, esv, getCodes.size(), getCodes.data(), setValues.size(),
                                      codes.data(), sizes.data(), data.data(), frame.data(), frame.size(), &length);
    return {code, Hex(frame.data(), length), out.Text()};
}

// A property that can't be placed is left out with a message, and the call still returns 0. In the
// first row three codes are asked for, 0xF5 is dropped, and OPC is 02 because it counts what was
// placed. An unknown class or service instead ends the call with 51 or 4 and no frame. The INF and
// INFC rows expect source instance 00, although Build passes 0x0EF001.
TEST(MidCreateRequest, BuildsEachServiceWithTheCodesItKnows)
{
    const struct
    {
        const char* what;
        uint32_t deoj;
        uint8_t esv;
        // Codes sent without data, each followed by PDC 00. In a SetGet they form the second part,
        // which has its own count.
        std::vector<uint8_t> get;
        // Codes sent with data. A size of 0 is dropped in a SetC but kept in a SetGet: there 0xE5
        // and 0xE6 are placed as "E5 01 01 E6 00", and 0xE7 is dropped because its 3 bytes exceed
        // the maximum of 2.
        std::vector<SetValue> set;
        int code;
        std::string frame;
        // The complete output in order, so an additional or missing message fails the row too.
        std::string printed;
    } rows[] = {
        {"battery Get, 0xF5 in no table", 0x027D01, 0x62, {0x80, 0xE4, 0xF5}, {}, 0,
         "10 81 00 07 0E F0 01 02 7D 01 62 02 80 00 E4 00",
         "<MidCreateRequest>: invalid EPC code-2.eoj[0x027D01] epc[0xF5]\n"},
        {"node profile Get has no super class", 0x0EF001, 0x62, {0xD6, 0x81}, {}, 0,
         "10 81 00 07 0E F0 01 0E F0 01 62 01 D6 00",
         "<MidCreateRequest>: invalid EPC code-2.eoj[0x0EF001] epc[0x81]\n"},
        {"INF_REQ", 0x0EF001, 0x63, {0xD5}, {}, 0, "10 81 00 07 0E F0 01 0E F0 01 63 01 D5 00", ""},
        {"Set_Res lists codes", 0x027D01, 0x71, {0xE7}, {}, 0, "10 81 00 07 0E F0 01 02 7D 01 71 01 E7 00", ""},
        {"SetC", 0x027D01, 0x61, {}, {{0xE7, "00 00 03 E8"}}, 0,
         "10 81 00 07 0E F0 01 02 7D 01 61 01 E7 04 00 00 03 E8", ""},
        {"SetC over the maximum", 0x027D01, 0x61, {}, {{0xE7, "00 00 00 03 E8"}}, 0,
         "10 81 00 07 0E F0 01 02 7D 01 61 00",
         "<MidCreateRequest>: PDC code overflow-1. EPC[0xE7] PDC[0x05] max[0x04]\n"},
        {"SetC of size 0", 0x027D01, 0x61, {}, {{0xA6, ""}, {0xA6, "50"}}, 0,
         "10 81 00 07 0E F0 01 02 7D 01 61 01 A6 01 50",
         "<MidCreateRequest>: PDC code underflow-1. EPC[0xA6] PDC[0x00] min[0x00]\n"},
        {"SetC of an unknown code", 0x027D01, 0x61, {}, {{0xF7, "00 00 FE"}}, 0,
         "10 81 00 07 0E F0 01 02 7D 01 61 00",
         "<MidCreateRequest>: invalid EPC code-1.eoj[0x027D01] epc[0xF7]\n"},
        {"SetI", 0x027D01, 0x60, {}, {{0xDA, "42"}}, 0, "10 81 00 07 0E F0 01 02 7D 01 60 01 DA 01 42", ""},
        {"Get_Res", 0x05FF01, 0x72, {}, {{0x80, "30"}}, 0, "10 81 00 07 0E F0 01 05 FF 01 72 01 80 01 30", ""},
        {"INF from the node", 0x0EF001, 0x73, {}, {{0x80, "30"}}, 0,
         "10 81 00 07 0E F0 00 0E F0 01 73 01 80 01 30", ""},
        {"INFC from the node", 0x0EF001, 0x74, {}, {{0xD5, "01 05 FF 01"}}, 0,
         "10 81 00 07 0E F0 00 0E F0 01 74 01 D5 04 01 05 FF 01", ""},
        {"SetGet", 0x027901, 0x6E, {0xE0, 0xF5}, {{0xE5, "01"}, {0xE6, ""}, {0xE7, "00 00 00"}}, 0,
         "10 81 00 07 0E F0 01 02 79 01 6E 02 E5 01 01 E6 00 01 E0 00",
         "<MidCreateRequest>: PDC code overflow-2. PDC[0x03] max[0x02]\n"
         "<MidCreateRequest>: invalid EPC code-4. [0xF5]\n"},
        {"SetGet of an unknown set code", 0x027901, 0x6E, {}, {{0xF1, "01"}}, 0,
         "10 81 00 07 0E F0 01 02 79 01 6E 00 00", "<MidCreateRequest>: invalid EPC code-3. [0xF1]\n"},
        {"unknown class", 0x027A01, 0x62, {0x80}, {}, 51, "", "<MidCreateRequest>:invalid EOJ code [0x027A01]\n"},
        {"INFC_Res is not built", 0x0EF001, 0x7A, {0x80}, {}, 4, "",
         "<MidCreateRequest>: invalid ESV code. [0x7A]\n"},
        {"unknown ESV", 0x0EF001, 0x99, {0x80}, {}, 4, "",
         "<MidCreateRequest>: invalid ESV code. [0x99]\n<MidCreateRequest>: invalid ESV code. [0x99]\n"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        // TID 7 shows up as "00 07" in the third and fourth bytes of the expected frames.
        const Built built = Build(7, rows[i].deoj, rows[i].esv, rows[i].get, rows[i].set);
        EXPECT_EQ(rows[i].code, built.code) << "row " << i << " " << rows[i].what;
        EXPECT_EQ(rows[i].frame, built.frame) << "row " << i << " " << rows[i].what;
        EXPECT_EQ(rows[i].printed, built.printed) << "row " << i << " " << rows[i].what;
    }
}

TEST(MidCreateRequest, ChecksItsBufferAndPlacesAtMost255Properties)
{
    // Two codes need 12 + 2 * 2 = 16 bytes, so 14 are too few. The whole request is refused here;
    // it is not shortened to the one code that would fit.
    const Built tooSmall = Build(1, 0x027D01, 0x62, {0x80, 0xE4}, {}, 14);
    EXPECT_EQ(kMidSizeError, tooSmall.code);
    EXPECT_EQ("", tooSmall.frame);
    EXPECT_EQ("<MidCreateRequest>: frame buffer too small. [size=14]\n", tooSmall.printed);
    // Even without properties the head takes 12 bytes, one more than this buffer has.
    EXPECT_EQ(kMidSizeError, Build(1, 0x027D01, 0x62, {}, {}, 11).code);
    // The exact fit: 12 + 2 = 14 bytes for one code.
    EXPECT_EQ(kMidOk, Build(1, 0x027D01, 0x62, {0x80}, {}, 14).code);

    // 255 codes and then 0x8A and 0x8D, as a long read asks: OPC would wrap.
    std::vector<uint8_t> codes(255, 0x80);
    codes.push_back(0x8A);
    codes.push_back(0x8D);
    // All 257 codes would take 526 bytes, well within the default 2048, so it is the count that
    // stops the last two and not the buffer.
    const Built many = Build(1, 0x027D01, 0x62, codes, {});
    EXPECT_EQ(kMidOk, many.code);
    const std::vector<unsigned char> frame = Bytes(many.frame);
    // An ASSERT, because the next check indexes the frame and must not run on a shorter one.
    ASSERT_EQ(12U + 2 * 255, frame.size());
    // Offset 11 is OPC, the last byte of the head. As a single byte it would hold 1 for 257
    // properties.
    EXPECT_EQ(255, frame[11]);
    EXPECT_EQ("<MidCreateRequest>: too many properties. EPC[0x8A]\n"
              "<MidCreateRequest>: too many properties. EPC[0x8D]\n",
              many.printed);

    std::vector<unsigned char> buffer(64);
    uint16_t length = 0;
    const uint8_t code = 0x80;
    // A count above 0 needs its array: here one code to read is announced with a null list.
    EXPECT_EQ(kMidBadArgument, MidCreateRequest(1, 0x0EF001, 0x027D01, 0x62, 1, nullptr, 0, nullptr, nullptr,
                                                nullptr, buffer.data(), buffer.size(), &length));
    // The same for the written part, where the code is given but its size and data are null.
    EXPECT_EQ(kMidBadArgument, MidCreateRequest(1, 0x0EF001, 0x027D01, 0x61, 0, nullptr, 1, &code, nullptr,
                                                nullptr, buffer.data(), buffer.size(), &length));
    // The missing buffer is reported as a bad argument and not as a size error, although its size
    // of 0 is too small as well.
    EXPECT_EQ(kMidBadArgument, MidCreateRequest(1, 0x0EF001, 0x027D01, 0x62, 0, nullptr, 0, nullptr, nullptr,
                                                nullptr, nullptr, 0, &length));
}

// An answer passes when header and TID match, its ESV belongs to the service sent, and its
// properties fill the frame correctly. A Get (62) takes 72 or the refusal 52, a SetC (61) takes 71
// or 51, and an INFC (74) takes 7A. A refusal therefore counts as an answer; whether a write
// succeeded is for MidCheckSetAccepted to say.
TEST(MidRecvDeviceChk, TakesOnlyTheAnswerToTheRequestSent)
{
    const std::string get = "10 81 12 34 0E F0 01 02 7D 01 62 01 80 00";
    const std::string setC = "10 81 12 34 0E F0 01 02 7D 01 61 01 E7 04 00 00 03 E8";
    const struct
    {
        const char* what;
        std::string received;
        // An empty string stands for no request. The TID and service are then not compared, and an
        // INF with TID 0 is taken.
        std::string sent;
        // 4 means not the awaited answer, which includes a frame shorter than the head. 11 means
        // that the head fits but the counts don't agree with the bytes: OPC 02 with a single
        // property, or PDC 02 with one byte left.
        int code;
    } rows[] = {
        {"Get_Res to a Get", "10 81 12 34 02 7D 01 0E F0 01 72 01 80 01 30", get, 0},
        {"Get_SNA to a Get", "10 81 12 34 02 7D 01 0E F0 01 52 01 80 00", get, 0},
        {"Get_Res to a SetC", "10 81 12 34 02 7D 01 0E F0 01 72 01 80 01 30", setC, 4},
        {"Set_Res to a SetC", "10 81 12 34 02 7D 01 0E F0 01 71 01 E7 00", setC, 0},
        {"SetC_SNA to a SetC", "10 81 12 34 02 7D 01 0E F0 01 51 01 E7 04 00 00 03 E8", setC, 0},
        {"own Get looped back", get, get, 4},
        {"INF to an INF_REQ", "10 81 12 34 0E F0 01 0E F0 01 73 01 D5 01 00",
         "10 81 12 34 0E F0 01 0E F0 01 63 01 D5 00", 0},
        {"INF_SNA to an INF_REQ", "10 81 12 34 0E F0 01 0E F0 01 53 00", "10 81 12 34 0E F0 01 0E F0 01 63 00", 0},
        {"SetI_SNA to a SetI", "10 81 12 34 02 7D 01 0E F0 01 50 00", "10 81 12 34 0E F0 01 02 7D 01 60 00", 0},
        {"SetGet_Res to a SetGet", "10 81 12 34 02 79 01 0E F0 01 7E 01 E5 00 01 E0 02 01 F4",
         "10 81 12 34 0E F0 01 02 79 01 6E 01 E5 01 01 01 E0 00", 0},
        {"SetGet_SNA to a SetGet", "10 81 12 34 02 79 01 0E F0 01 5E 00 00", "10 81 12 34 0E F0 01 02 79 01 6E 00 00",
         0},
        {"INFC_Res to an INFC", "10 81 12 34 0E F0 01 0E F0 00 7A 00", "10 81 12 34 0E F0 00 0E F0 01 74 00", 0},
        {"INF to a Get", "10 81 12 34 02 7D 01 0E F0 01 73 01 80 01 30", get, 4},
        {"no request given", "10 81 00 00 02 7D 01 0E F0 01 73 01 80 01 30", "", 0},
        {"under 12 bytes", "10 81 12 34 02 7D 01 0E F0 01 72", get, 4},
        {"wrong EHD1", "11 81 12 34 02 7D 01 0E F0 01 72 01 80 01 30", get, 4},
        {"wrong EHD2", "10 82 12 34 02 7D 01 0E F0 01 72 01 80 01 30", get, 4},
        {"wrong TID", "10 81 12 35 02 7D 01 0E F0 01 72 01 80 01 30", get, 4},
        {"OPC beyond the bytes", "10 81 12 34 02 7D 01 0E F0 01 72 02 80 01 30", get, 11},
        {"PDC past the end", "10 81 12 34 02 7D 01 0E F0 01 72 01 80 02 30", get, 11},
        {"property head cut", "10 81 12 34 02 7D 01 0E F0 01 72 02 80 01 30 E4", get, 11},
        {"SetGet get count missing", "10 81 12 34 02 79 01 0E F0 01 7E 01 E5 00",
         "10 81 12 34 0E F0 01 02 79 01 6E 00 00", 11},
        {"SetGet get part overruns", "10 81 12 34 02 79 01 0E F0 01 7E 01 E5 00 02 E0 02 01 F4",
         "10 81 12 34 0E F0 01 02 79 01 6E 00 00", 11},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const std::vector<unsigned char> received = Bytes(rows[i].received);
        const std::vector<unsigned char> sent = Bytes(rows[i].sent);
        // Null is what tells the function that there is no request, and data() of an empty vector
        // need not be null.
        const unsigned char* request = sent.empty() ? nullptr : sent.data();
        EXPECT_EQ(rows[i].code, MidRecvDeviceChk(received.size(), received.data(), request))
            << "row " << i << " " << rows[i].what << ": " << rows[i].received;
    }
    // A null frame is a bad argument even if the length claims a full head.
    EXPECT_EQ(kMidBadArgument, MidRecvDeviceChk(12, nullptr, nullptr));
}

// A Get_Res of a smart meter (or the given SEOJ) with the given properties.
std::string Reply(const std::string& properties, size_t opc, const std::string& seoj = "02 88 01",
                  const std::string& esv = "72")
{
    // Room for two digits and the terminator, which covers the 255 that a one-byte OPC can
    // express.
    char count[4];
    snprintf(count, sizeof count, "%02X", static_cast<unsigned>(opc));
    // For a SetGet answer opc counts the set part only. The caller writes the get count into the
    // properties text itself, as in "E5 00 01 E0 02 01 F4", where the 01 in the middle is that
    // count.
    return "10 81 00 01 " + seoj + " 0E F0 01 " + esv + " " + count + (properties.empty() ? "" : " " + properties);
}

// Finds one property by code, checks its length against the layout of its class and converts the
// numbers. 300 arrives as "00 00 01 2C" and is returned as "2C 01 00 00". Numbers are held to
// their exact length, while byte strings may be longer than their record says, up to 255. A
// malformed property fails only when it is the one asked for: a 0xD3 that is too short gives 11,
// yet the 0xE1 behind it is still read.
TEST(MidRecvDevicePropGet, TakesOneValueInHostOrder)
{
    std::string history = "00 05";
    std::string historyHost = "05 00";
    // Two leading bytes and 48 values of four bytes make 194, the size that MidValueLayoutSize
    // gives for type 0xF2. Each value is swapped on its own, so their sequence stays the same.
    for (unsigned i = 0; i < 48; ++i) {
        history += " 00 00 01 " + Counting(1, i);
        historyHost += " " + Counting(1, i) + " 01 00 00";
    }
    std::string timed = "07 E0 01 02 03 04 05";
    // The seven bytes of date and time are expected unchanged, so the year stays "07 E0" even on
    // the host side. Only the 24 values after them are reversed.
    std::string timedHost = timed;
    for (unsigned i = 0; i < 24; ++i) {
        timed += " 00 00 02 " + Counting(1, i);
        timedHost += " " + Counting(1, i) + " 02 00 00";
    }
    const struct
    {
        const char* what;
        std::string frame;
        uint8_t epc;
        // 4 covers a code that is absent, one with PDC 0, and one found only in the set part of a
        // SetGet. 11 is a wrong length or a frame that ends too early, 51 an unknown class and 52
        // a code its class doesn't know.
        int code;
        // Left at 0 in failing rows, where the returned type is not compared.
        uint8_t type;
        std::string value;
        std::string printed;
    } rows[] = {
        {"meter 0xD3 unsigned 32", Reply(Property(0xD3, "00 00 01 2C"), 1), 0xD3, 0, 0x14, "2C 01 00 00", ""},
        {"second of two", Reply(Property(0xE1, "01") + " " + Property(0xE7, "FF FF FF 38"), 2), 0xE7, 0, 0x04,
         "38 FF FF FF", ""},
        {"meter 0xE8 two signed 16", Reply(Property(0xE8, "00 0A FF F6"), 1), 0xE8, 0, 0x02, "0A 00 F6 FF", ""},
        {"meter 0xE2 day history", Reply(Property(0xE2, history), 1), 0xE2, 0, 0xF2, historyHost, ""},
        {"meter 0xEA date, time and value", Reply(Property(0xEA, "07 E0 01 02 03 04 05 00 00 01 2C"), 1), 0xEA, 0,
         0xF4, "07 E0 01 02 03 04 05 2C 01 00 00", ""},
        {"meter 0xEC timed history", Reply(Property(0xEC, timed), 1), 0xEC, 0, 0xF6, timedHost, ""},
        {"meter 0xED date and time", Reply(Property(0xED, "07 E0 01 02 03 04 05"), 1), 0xED, 0, 0xF7,
         "07 E0 01 02 03 04 05", ""},
        {"meter 0x80 from the super class", Reply(Property(0x80, "30"), 1), 0x80, 0, 0x11, "30", ""},
        {"battery 0xCA two unsigned 16", Reply(Property(0xCA, "00 01 00 02"), 1, "02 7D 01"), 0xCA, 0, 0x12,
         "01 00 02 00", ""},
        {"battery 0x9A unit and value", Reply(Property(0x9A, "41 00 00 00 05"), 1, "02 7D 01"), 0x9A, 0, 0xF1,
         "41 05 00 00 00", ""},
        {"node 0xD6 bytes", Reply(Property(0xD6, "01 02 7D 01"), 1, "0E F0 01"), 0xD6, 0, 0x91, "01 02 7D 01", ""},
        {"SetGet_Res get part", Reply(Property(0xE5, "") + " 01 " + Property(0xE0, "01 F4"), 1, "02 79 01", "7E"),
         0xE0, 0, 0x12, "F4 01", ""},
        {"SetGet_Res set part is not read", Reply(Property(0xE0, "01 F4") + " 00", 1, "02 79 01", "7E"), 0xE0, 4, 0,
         "", ""},
        {"Get_SNA with PDC 0", Reply(Property(0xD3, ""), 1, "02 88 01", "52"), 0xD3, 4, 0, "", ""},
        {"absent", Reply(Property(0xE1, "01"), 1), 0xD3, 4, 0, "", ""},
        {"PDC short of its layout", Reply(Property(0xD3, "01 2C") + " " + Property(0xE1, "01"), 2), 0xD3, 11, 0, "",
         ""},
        {"the rest is taken", Reply(Property(0xD3, "01 2C") + " " + Property(0xE1, "01"), 2), 0xE1, 0, 0x11, "01",
         ""},
        {"number PDC above the maximum", Reply(Property(0xD3, "00 00 01 2C 00"), 1), 0xD3, 11, 0, "", ""},
        // Fault: a character value longer than its record's size was not
        // taken; a production number of 13 bytes counted as none.
        {"bytes above the record's size", Reply(Property(0xD6, "FF " + Counting(254)), 1, "0E F0 01"), 0xD6, 0,
         0x91, "FF " + Counting(254), ""},
        {"battery 0x8D of 12 bytes", Reply(Property(0x8D, Counting(12, 0x41)), 1, "02 7D 01"), 0x8D, 0, 0x11,
         Counting(12, 0x41), ""},
        {"battery 0x8D of 13 bytes", Reply(Property(0x8D, Counting(13, 0x41)), 1, "02 7D 01"), 0x8D, 0, 0x11,
         Counting(13, 0x41), ""},
        {"battery 0x8D of 16 bytes", Reply(Property(0x8D, Counting(16, 0x41)), 1, "02 7D 01"), 0x8D, 0, 0x11,
         Counting(16, 0x41), ""},
        {"solar 0x8D of 64 bytes", Reply(Property(0x8D, Counting(64, 0x20)), 1, "02 79 01"), 0x8D, 0, 0x11,
         Counting(64, 0x20), ""},
        {"solar 0x8D of 255 bytes", Reply(Property(0x8D, Counting(255, 1)), 1, "02 79 01"), 0x8D, 0, 0x11,
         Counting(255, 1), ""},
        {"0x8D of 255 bytes before another", Reply(Property(0x8D, Counting(255, 1)) + " " + Property(0x8A, "00 00 FE"),
                                                   2, "02 7D 01"),
         0x8A, 0, 0x11, "00 00 FE", ""},
        {"0xF6 shorter than its date", Reply(Property(0xEC, "07 E0 01"), 1), 0xEC, 11, 0, "", ""},
        {"OPC beyond the bytes", Reply(Property(0xE1, "01"), 2), 0xD3, 11, 0, "", ""},
        {"code in no table", Reply(Property(0xF5, "01"), 1), 0xF5, 52, 0, "",
         "<MidRecvDevicePropGet>: invalid EPC code. [0xF5]\n"},
        {"SEOJ of no known class", Reply(Property(0x80, "30"), 1, "02 7A 01"), 0x80, 51, 0, "",
         "<MidRecvDevicePropGet>:invalid recv SEOJ code [0x027A01]\n"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const std::vector<unsigned char> frame = Bytes(rows[i].frame);
        uint8_t type = 0;
        // Starts at a wrong value so that a failing call is seen to reset it to 0, as checked
        // below.
        size_t size = 99;
        // PDC is a single byte, so the buffer has to hold up to 255 bytes; the longest rows use
        // all of them.
        unsigned char value[kMidValueSize] = {};
        StdoutCapture out;
        // A null position makes the search begin at the first property.
        const int code = MidRecvDevicePropGet(frame.data(), frame.size(), rows[i].epc, &type, &size, value, nullptr);
        EXPECT_EQ(rows[i].code, code) << "row " << i << " " << rows[i].what << ": " << rows[i].frame;
        // The buffer is looked at only after success; nothing is required of its content
        // otherwise.
        EXPECT_EQ(rows[i].value, Hex(value, code == 0 ? size : 0)) << "row " << i << " " << rows[i].what;
        EXPECT_EQ(rows[i].type, code == 0 ? type : 0) << "row " << i << " " << rows[i].what;
        EXPECT_EQ(code == 0 ? Bytes(rows[i].value).size() : 0U, size) << "row " << i << " " << rows[i].what;
        EXPECT_EQ(rows[i].printed, out.Text()) << "row " << i << " " << rows[i].what;
    }
}

// Passing the same position again walks through repeated codes. The caller must leave it alone
// between calls, because the next search continues behind the property it points into.
TEST(MidRecvDevicePropGet, APositionTakesTheNextPropertyWithTheCode)
{
    const std::vector<unsigned char> frame =
        Bytes(Reply(Property(0xE0, "00 00 00 01") + " " + Property(0xE1, "01") + " " + Property(0xE0, "00 00 00 02"),
                    3));
    uint8_t type = 0;
    size_t size = 0;
    unsigned char value[kMidValueSize];
    // 0 asks for a start at the first property.
    size_t position = 0;
    ASSERT_EQ(kMidOk, MidRecvDevicePropGet(frame.data(), frame.size(), 0xE0, &type, &size, value, &position));
    EXPECT_EQ("01 00 00 00", Hex(value, size));
    // The position is the offset of the value's first byte: 12 for the head, plus code and PDC.
    EXPECT_EQ(14U, position);
    ASSERT_EQ(kMidOk, MidRecvDevicePropGet(frame.data(), frame.size(), 0xE0, &type, &size, value, &position));
    EXPECT_EQ("02 00 00 00", Hex(value, size));
    // The first value ends at 18, 0xE1 takes three bytes up to 21, and two more for code and PDC
    // lead to 23.
    EXPECT_EQ(23U, position);
    // No third 0xE0 follows, so a loop over the position ends on this result.
    EXPECT_EQ(kMidBadArgument, MidRecvDevicePropGet(frame.data(), frame.size(), 0xE0, &type, &size, value, &position));
    EXPECT_EQ(kMidBadArgument, MidRecvDevicePropGet(frame.data(), frame.size(), 0xE0, nullptr, &size, value, nullptr));
    // One byte less than the head is refused before any search.
    EXPECT_EQ(kMidSizeError, MidRecvDevicePropGet(frame.data(), 11, 0xE0, &type, &size, value, nullptr));
}

// In an answer to a write, PDC 0 means that the device took the value, and data sent back means
// that it did not. The ESV doesn't have to be consulted, as the third row shows: a Set_Res whose
// first 0xE7 carries data gives -1.
TEST(MidCheckSetAccepted, ThePdcOfTheWrittenCodeDecides)
{
    const struct
    {
        const char* what;
        std::string frame;
        // -1 also stands for a code that is not found. In the last row PDC 05 reaches past the
        // three bytes left, so the E7 among them is not taken for a property code.
        int code;
    } rows[] = {
        {"Set_Res lists it without data", "10 81 00 01 02 7D 01 0E F0 01 71 01 E7 00", 0},
        {"SetC_SNA echoes it with data", "10 81 00 01 02 7D 01 0E F0 01 51 01 E7 04 00 00 03 E8", -1},
        {"the first with the code decides", "10 81 00 01 02 7D 01 0E F0 01 71 02 E7 01 00 E7 00", -1},
        {"after another code", "10 81 00 01 02 7D 01 0E F0 01 71 02 A6 01 50 E7 00", 0},
        {"absent", "10 81 00 01 02 7D 01 0E F0 01 71 01 A6 00", -1},
        {"walk runs past the end", "10 81 00 01 02 7D 01 0E F0 01 71 02 A6 05 50 E7 00", -1},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const std::vector<unsigned char> frame = Bytes(rows[i].frame);
        EXPECT_EQ(rows[i].code, MidCheckSetAccepted(frame.data(), frame.size(), 0xE7)) << "row " << i << " "
                                                                                         << rows[i].what;
    }
}

// Single bytes and date fields keep their order, and each number is reversed within its own width.
// Type 0xF1 keeps its leading byte and swaps the four after it, record by record.
TEST(MidConvertByteOrder, ReversesEachElementBothWays)
{
    const struct
    {
        uint8_t type;
        // Counts elements or whole records, but for 0xF6 it counts bytes: 13 is 7 of date and
        // time, one value of 4, and 2 left over, which are copied as they are because they don't
        // fill a value.
        size_t count;
        std::string source;
        std::string converted;
    } rows[] = {
        {0x11, 3, "01 02 03", "01 02 03"},
        {0x91, 2, "41 42", "41 42"},
        {0x12, 2, "01 02 03 04", "02 01 04 03"},
        {0x02, 1, "FF 38", "38 FF"},
        {0x14, 1, "01 02 03 04", "04 03 02 01"},
        {0x04, 2, "01 02 03 04 05 06 07 08", "04 03 02 01 08 07 06 05"},
        {0xF1, 2, "41 00 00 00 01 42 00 00 00 02", "41 01 00 00 00 42 02 00 00 00"},
        {0xF4, 1, "07 E0 01 02 03 04 05 00 00 00 09", "07 E0 01 02 03 04 05 09 00 00 00"},
        {0xF6, 13, "07 E0 01 02 03 04 05 00 00 00 09 AA BB", "07 E0 01 02 03 04 05 09 00 00 00 AA BB"},
        {0xF7, 1, "07 E0 01 02 03 04 05", "07 E0 01 02 03 04 05"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const std::vector<unsigned char> source = Bytes(rows[i].source);
        std::vector<unsigned char> out(source.size() + 4, 0xEE);
        // The return value is the number of bytes converted, which for these rows is the whole
        // source.
        EXPECT_EQ(source.size(),
                  MidConvertByteOrder(rows[i].type, rows[i].count, kMidFrameToHost, source.data(), out.data()))
            << "row " << i;
        EXPECT_EQ(rows[i].converted, Hex(out.data(), source.size())) << "row " << i;
        std::vector<unsigned char> back(source.size());
        // MidToHostOrder takes the destination first, the other way round from
        // MidConvertByteOrder. Reversing twice restores the source, so one function can serve both
        // directions.
        EXPECT_EQ(static_cast<int>(source.size()), MidToHostOrder(back.data(), out.data(), rows[i].type, rows[i].count))
            << "row " << i;
        EXPECT_EQ(rows[i].source, Hex(back)) << "row " << i << ": back again";
    }
    unsigned char bytes[4] = {};
    // An unknown type, an unknown direction and a null source each give 0 bytes.
    EXPECT_EQ(0U, MidConvertByteOrder(0x13, 1, kMidHostToFrame, bytes, bytes));
    EXPECT_EQ(0U, MidConvertByteOrder(0x12, 1, 3, bytes, bytes));
    EXPECT_EQ(0U, MidConvertByteOrder(0x12, 1, kMidHostToFrame, nullptr, bytes));
    // The int variant reports the same failure as -1, so callers can't use one test for both
    // functions.
    EXPECT_EQ(-1, MidToHostOrder(bytes, bytes, 0x13, 1));
    // 2 + 48 * 4 bytes.
    EXPECT_EQ(194U, MidValueLayoutSize(0xF2, 1));
    // 7 bytes of date and time and one value of 4.
    EXPECT_EQ(11U, MidValueLayoutSize(0xF4, 1));
}

// An EOJ is a 24-bit number with its high byte first in the frame. The frame helpers check the
// header before reading, so a wrong second byte yields the failure value and not the bytes found
// there.
TEST(MidEoj, HelpersReadAndWriteThreeBytes)
{
    unsigned char bytes[3];
    MidPutEoj(bytes, 0x027D01);
    EXPECT_EQ("02 7D 01", Hex(bytes, 3));
    EXPECT_EQ(0x027D01U, MidGetEoj(bytes));
    const std::vector<unsigned char> frame = Bytes("10 81 00 01 02 7D 01 0E F0 05 72 00");
    EXPECT_EQ(0x027D01, MidGetFrameSeoj(frame.data(), frame.size()));
    // The instance is the last of the three DEOJ bytes, at offset 9.
    EXPECT_EQ(5, MidGetFrameDeojInstance(frame.data(), frame.size()));
    const std::vector<unsigned char> other = Bytes("10 82 00 01 02 7D 01 0E F0 05 72 00");
    // An EOJ has only 24 bits, so -1 can't be mistaken for one.
    EXPECT_EQ(-1, MidGetFrameSeoj(other.data(), other.size()));
    EXPECT_EQ(255, MidGetFrameDeojInstance(other.data(), other.size()));
    // Four bytes end just before SEOJ, so even a correct header is not enough.
    EXPECT_EQ(-1, MidGetFrameSeoj(frame.data(), 4));
}

} // namespace
} // namespace test
} // namespace tarn
