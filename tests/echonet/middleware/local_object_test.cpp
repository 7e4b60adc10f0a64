/*
 * Checks the local node profile and controller objects from the outside in: lookup, defaults,
 * checked writes and reads, change marks, then the range checks and field storage underneath. The
 * LocalObjects fixture resets the shared MidLocalObjects table before a test, which then writes
 * through MidSetPropertyLocal and compares the stored bytes as hex through Stored. Most cases are
 * table rows holding the input, the expected result code and the text or bytes left behind. The
 * tests below the fixture ones call the checks and field functions directly, on areas and values
 * of their own, and so do not depend on the shared state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "echonet/middleware/controller_area.h"
#include "echonet/middleware/device_class_operations.h"
#include "echonet/middleware/device_class_table.h"
#include "echonet/middleware/local_field.h"
#include "echonet/middleware/local_object.h"
#include "echonet/middleware/mid_result.h"
#include "echonet/middleware/middleware_test_support.h"
#include "echonet/middleware/node_profile_area.h"

namespace tarn {
namespace test {
namespace {

// The local objects are process-wide: every test starts from the defaults,
// no change marks and both entries active.
class LocalObjects : public ::testing::Test
{
protected:
    // The order matters: the areas are zeroed, the entries activated, the defaults stored, and the
    // marks cleared last. The node profile defaults count and list the active device objects, so
    // both entries must be active before they are built. Clearing the marks earlier could let the
    // storing of defaults show up as changes in a test.
    void SetUp() override
    {
        // Back to the zero areas of a process start.
        memset(NodeProfile().dataArea, 0, sizeof(NodeProfileArea));
        memset(Controller().dataArea, 0, sizeof(ControllerArea));
        for (LocalObjectEntry& entry : MidLocalObjects) {
            entry.active = 1;
        }
        ScopedDebugFlags quiet(0);
        ASSERT_EQ(kMidOk, MidSetDefaultNodeProfile());
        ASSERT_EQ(kMidOk, MidSetDefaultDeviceObject(0));
        for (LocalObjectEntry& entry : MidLocalObjects) {
            entry.changeCounter = 0;
            memset(entry.changeBitmap, 0, sizeof entry.changeBitmap);
        }
    }

    // Some tests switch an entry off, and the table outlives the fixture, so the entries are
    // switched on again for whatever runs next.
    void TearDown() override
    {
        for (LocalObjectEntry& entry : MidLocalObjects) {
            entry.active = 1;
        }
    }

    // The two accessors rely on the table order, node profile first and controller second, which
    // the first test confirms by object code.
    static LocalObjectEntry& NodeProfile() { return MidLocalObjects[0]; }
    static LocalObjectEntry& Controller() { return MidLocalObjects[1]; }

    // The stored value of epc as hex, read without a range check; the code
    // of the read when it fails.
    static std::string Stored(uint32_t eoj, uint8_t epc)
    {
        unsigned char value[255];
        size_t size = 0;
        ScopedDebugFlags quiet(0);
        const int code = MidGetPropertyLocal(eoj, epc, &size, value, kMidNoRangeCheck);
        // A failed read becomes text such as "code 52", which cannot be mistaken for hex, so one
        // expected column can hold either a value or a refusal.
        return code == kMidOk ? Hex(value, size) : "code " + std::to_string(code);
    }
};

// Matches the spacing of Hex: Zeros(3) is "00 00 00", and Zeros(0) is empty without a stray blank.
std::string Zeros(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += i == 0 ? "00" : " 00";
    }
    return text;
}

TEST_F(LocalObjects, TheTableHoldsTheNodeProfileAndTheController)
{
    ASSERT_EQ(2U, kMidLocalObjectCount);
    EXPECT_EQ(0x0EF001U, NodeProfile().eoj);
    EXPECT_EQ(0x05FF01U, Controller().eoj);
    LocalObjectEntry* entry = nullptr;
    // Instance 0 is a lookup for the class: 0x05FF00 finds the controller stored as 0x05FF01. A
    // specific instance has to match, so 0x05FF02 is not found.
    EXPECT_EQ(kMidOk, MidFindLocalObject(0x05FF00, &entry));
    EXPECT_EQ(&Controller(), entry);
    EXPECT_EQ(kMidOk, MidFindLocalObject(0x0EF001, &entry));
    EXPECT_EQ(&NodeProfile(), entry);
    EXPECT_EQ(kMidNotFound, MidFindLocalObject(0x05FF02, &entry));
    EXPECT_EQ(kMidNotFound, MidFindLocalObject(0x027D00, &entry));
    EXPECT_EQ(kMidBadArgument, MidFindLocalObject(0x05FF01, nullptr));
    // An inactive entry is treated as absent, even though its code still matches exactly.
    Controller().active = 0;
    EXPECT_EQ(kMidNotFound, MidFindLocalObject(0x05FF01, &entry));
}

TEST_F(LocalObjects, TheNodeProfileGetsItsDefaultsListsAndMaps)
{
    const struct
    {
        uint8_t epc;
        // The lists at 0x9D and 0x9E begin with a count: "02 80 D5" is two codes, 80 and D5. The
        // former decides which changes are marked. 0xD3 counts the one device object, while 0xD4
        // gives 2 because the node profile's own class is counted with the controller's.
        std::string value;
    } rows[] = {
        {0x80, "30"},
        {0x82, "01 0C 01 00"},
        {0x83, "FE " + Zeros(16)},
        {0x88, "42"},
        {0x89, "00 00"},
        {0x8A, "00 00 00"},
        {0x8B, "00 00 00"},
        {0x8C, Zeros(12)},
        {0x8D, Zeros(12)},
        {0x8E, "07 D0 01 01"},
        {0x9D, "02 80 D5"},
        {0x9E, "02 80 BF"},
        {0x9F, "12 01 00 01 21 20 00 20 20 01 01 01 01 01 03 03 0A"},
        {0xBF, "00 00"},
        {0xD3, "00 00 01"},
        {0xD4, "00 02"},
        {0xD5, "01 05 FF 01"},
        {0xD6, "01 05 FF 01"},
        {0xD7, "01 05 FF"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        EXPECT_EQ(rows[i].value, Stored(0x0EF001, rows[i].epc)) << "row " << i << " epc " << Hex(&rows[i].epc, 1);
    }
}

TEST_F(LocalObjects, ASecondDefaultCallLeavesTheSameBytes)
{
    // SetUp has made the first default call, so the copy below is its result. The reference stays
    // on the live area, and the memcmp at the end compares that area after the second call with
    // the copy, byte for byte.
    const auto& area = *static_cast<NodeProfileArea*>(NodeProfile().dataArea);
    std::vector<unsigned char> first(reinterpret_cast<const unsigned char*>(&area),
                                     reinterpret_cast<const unsigned char*>(&area) + sizeof area);
    StdoutCapture out;
    EXPECT_EQ(kMidOk, MidSetDefaultNodeProfile());
    EXPECT_EQ(kMidOk, MidSetDefaultDeviceObject(0));
    EXPECT_EQ("", out.Text());
    EXPECT_EQ(0, memcmp(first.data(), &area, sizeof area));
}

TEST_F(LocalObjects, TheControllerGetsTheDeviceObjectDefaults)
{
    const struct
    {
        uint8_t epc;
        // An empty string, as for 0xC0, means a successful read of size 0, which differs from a
        // failed read that would show a code. In the 0x9E list the leading 09 counts the nine
        // codes behind it.
        std::string value;
    } rows[] = {
        {0x80, "30"},
        {0x81, "00"},
        {0x82, "00 00 4A 00"},
        // Read as 9 bytes: its first byte is not FE.
        {0x83, Zeros(9)},
        {0x84, "00 00"},
        {0x85, "00 00 00 00"},
        {0x86, "00 00 00 00"},
        {0x87, "00"},
        {0x88, "42"},
        {0x8A, "00 00 00"},
        {0x8D, Zeros(12)},
        {0x8E, "07 D0 01 01"},
        {0x8F, "42"},
        {0x93, "41"},
        {0x97, "00 00"},
        {0x98, "07 D0 01 01"},
        {0x99, "00 00"},
        {0x9A, "41 00 00 00 00"},
        {0x9D, "03 80 81 88"},
        {0x9E, "09 80 81 87 8F 93 97 98 99 C2"},
        {0x9F, "29 51 11 11 13 11 11 11 13 13 13 13 11 11 13 13 13"},
        {0xC0, ""},
        {0xC2, "00 00"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        EXPECT_EQ(rows[i].value, Stored(0x05FF01, rows[i].epc)) << "row " << i << " epc " << Hex(&rows[i].epc, 1);
    }
}

TEST_F(LocalObjects, SetPropertyChecksStoresOrRefuses)
{
    // 1 + 15 + 1 bytes make 17, the long form of 0x81. A value led by 01 has to have that length,
    // while other accepted values are a single byte: "00" and "08" are stored, but "01" alone
    // passes the range check and is then refused by the store.
    const std::string ident17 = "01 " + Zeros(15) + " 0A";
    const struct
    {
        // Only the low 24 bits count: 0x0105FF01 reaches the controller just as 0x05FF01 does.
        uint32_t eoj;
        uint8_t epc;
        // An empty string is a write of size 0, which is refused with 11 and prints nothing,
        // unlike an oversize value, which gives the same code with a line.
        std::string bytes;
        // Mode 0 checks the range and mode 1 skips it: "32" for 0x80 is refused in the first and
        // stored in the second. Mode 1 does not lift the length rule of 0x81, so "00 00" still
        // fails there. The digit after the function name in the printed line is this mode.
        int mode;
        // 0 is stored, 4 a refused value, 11 a wrong size, 51 an unknown object and 52 an unknown
        // property. The range results 30 and 31 do not surface here: "FF FF" and "FF FE" for 0x84
        // are stored as they are and give 0.
        int code;
        // The value read back afterwards (from the instance 1 object).
        std::string stored;
        // Empty means that the call must print nothing.
        std::string line;
    } rows[] = {
        {0x0EF001, 0x80, "32", 0, 4, "30", "[MidSetPropertyLocal]0:Range check error! [veoj=0xEF001][epc=80]\n"},
        {0x0EF001, 0x80, "32", 1, 0, "32", ""},
        {0x0EF001, 0x80, "31", 0, 0, "31", ""},
        {0x0EF001, 0x81, "00", 0, 52, "code 52",
         "[MidSetPropertyLocal]0:anlz_tbl check error! [veoj=0xEF001][epc=81][ret=52]\n"},
        {0x0EF001, 0xD5, "55", 0, 4, "01 05 FF 01",
         "[MidSetPropertyLocal]0:Range check error! [veoj=0xEF001][epc=d5]\n"},
        {0x0EF001, 0x8E, "27 10 01 01", 0, 4, "07 D0 01 01",
         "[MidSetPropertyLocal]0:Range check error! [veoj=0xEF001][epc=8e]\n"},
        {0x05FF01, 0x84, "FF FF", 0, 0, "FF FF", ""},
        {0x05FF01, 0x84, "FF FE", 0, 0, "FF FE", ""},
        {0x05FF00, 0x80, "31", 0, 0, "31", ""},
        {0x05FF01, 0x80, "", 0, 11, "30", ""},
        {0x05FF01, 0x80, "30 30", 0, 11, "30",
         "[MidSetPropertyLocal]0:size overflow! [veoj=0x5FF01][epc=80][max_size=1][size=2]\n"},
        {0x05FF01, 0x81, "00", 0, 0, "00", ""},
        {0x05FF01, 0x81, "08", 0, 0, "08", ""},
        {0x05FF01, 0x81, "03", 0, 4, "00", "[MidSetPropertyLocal]0:Range check error! [veoj=0x5FF01][epc=81]\n"},
        {0x05FF01, 0x81, ident17, 0, 0, ident17, ""},
        {0x05FF01, 0x81, "01", 0, 4, "00", "[MidSetPropertyLocal]0:DevSetProperty error! [veoj=0x5FF01][epc=81]\n"},
        {0x05FF01, 0x81, "00 00", 1, 4, "00", "[MidSetPropertyLocal]1:DevSetProperty error! [veoj=0x5FF01][epc=81]\n"},
        {0x05FF01, 0x86, "01 02 03", 0, 0, "01 02 03", ""},
        {0x05FF01, 0xC2, "00 00", 0, 4, "00 00", "[MidSetPropertyLocal]0:Range check error! [veoj=0x5FF01][epc=c2]\n"},
        {0x05FF01, 0xC2, "FF FD", 0, 0, "FF FD", ""},
        {0x05FF01, 0xC5, "41 42 43", 0, 0, "41 42 43", ""},
        {0x05FF01, 0xC6, "FF", 0, 0, "FF", ""},
        {0x05FF01, 0xC6, "45", 0, 4, "00", "[MidSetPropertyLocal]0:Range check error! [veoj=0x5FF01][epc=c6]\n"},
        {0x05FF01, 0xF5, "00", 0, 52, "code 52",
         "[MidSetPropertyLocal]0:anlz_tbl check error! [veoj=0x5FF01][epc=f5][ret=52]\n"},
        {0x027D01, 0x80, "30", 0, 51, "code 51", "[MidSetPropertyLocal]0:local object not find [eoj=0x27D01]\n"},
        {0x0105FF01, 0x80, "31", 0, 0, "31", ""},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        // Rows must not see each other's writes, since the stored column often expects the
        // default: after "32" has been stored in 0x80, a later refusal would read back 32 instead
        // of 30.
        SetUp();
        const std::vector<unsigned char> bytes = Bytes(rows[i].bytes);
        // data() of an empty vector may be null, and a null value is an error of its own. A real
        // address leaves the size of 0 as the only thing wrong.
        const unsigned char none = 0;
        StdoutCapture out;
        const int code = MidSetPropertyLocal(rows[i].eoj, rows[i].epc, bytes.size(),
                                             bytes.empty() ? &none : bytes.data(), rows[i].mode);
        // Taken before the value is read back, so that it holds the output of the write alone.
        const std::string printed = out.Text();
        const std::string where = "row " + std::to_string(i) + " eoj " + std::to_string(rows[i].eoj) + " epc " +
                                  Hex(&rows[i].epc, 1) + " [" + rows[i].bytes + "] mode " +
                                  std::to_string(rows[i].mode);
        EXPECT_EQ(rows[i].code, code) << where;
        EXPECT_EQ(rows[i].line, printed) << where;
        // The instance is forced to 1, because a row may address instance 0 or carry extra high
        // bits: 0x05FF00 and 0x0105FF01 both become 0x05FF01.
        EXPECT_EQ(rows[i].stored, Stored((rows[i].eoj & 0xFFFF00) | 1, rows[i].epc)) << where;
    }
}

TEST_F(LocalObjects, SizeZeroIsRefusedBeforeAnyLookup)
{
    const unsigned char value = 0x30;
    StdoutCapture out;
    // The table has no object 0x123456, so a lookup made first would give kMidNotFound and print
    // its line. The size error and the silence show which check comes first.
    EXPECT_EQ(kMidSizeError, MidSetPropertyLocal(0x123456, 0x80, 0, &value, kMidCheckRange));
    EXPECT_EQ(kMidBadArgument, MidSetPropertyLocal(0x05FF01, 0x80, 1, nullptr, kMidCheckRange));
    EXPECT_EQ("", out.Text());
}

TEST_F(LocalObjects, GetPropertyReadsAndChecksTheStoredValue)
{
    unsigned char value[255];
    // Starts at a wrong size, so the comparison below only passes if the call sets it.
    size_t size = 99;
    EXPECT_EQ(kMidOk, MidGetPropertyLocal(0x0EF001, 0x80, &size, value, kMidCheckRange));
    EXPECT_EQ("30", Hex(value, size));
    // Stored without a check to plant a value the range check rejects. The checked read then
    // fails, while the unchecked one still returns it.
    ASSERT_EQ(kMidOk, MidSetPropertyLocal(0x0EF001, 0x80, 1, Bytes("32").data(), kMidNoRangeCheck));
    StdoutCapture out;
    EXPECT_EQ(kMidBadArgument, MidGetPropertyLocal(0x0EF001, 0x80, &size, value, kMidCheckRange));
    EXPECT_EQ(kMidOk, MidGetPropertyLocal(0x0EF001, 0x80, &size, value, kMidNoRangeCheck));
    EXPECT_EQ(kMidNotFound, MidGetPropertyLocal(0x027D01, 0x80, &size, value, kMidNoRangeCheck));
    EXPECT_EQ(kMidUnknownEpc, MidGetPropertyLocal(0x05FF01, 0xF5, &size, value, kMidNoRangeCheck));
    EXPECT_EQ(kMidBadArgument, MidGetPropertyLocal(0x05FF01, 0x80, nullptr, value, kMidNoRangeCheck));
    // Four reads fail but three lines are expected: the one with a null size is refused silently.
    // The digit 0 or 1 tells the checked read from the unchecked ones.
    EXPECT_EQ("[MidGetPropertyLocal]0:range check error! [veoj=0xEF001][epc=80][ret=4]\n"
              "[MidGetPropertyLocal]1:local object not find [eoj=0x27D01]\n"
              "[MidGetPropertyLocal]1:anlz_tbl check error! [veoj=0x5FF01][epc=f5][ret=52]\n",
              out.Text());
}

TEST_F(LocalObjects, WithoutANodeProfileTheDefaultsAreRefused)
{
    // Clearing the flag is enough to make the profile count as missing; its area and code stay in
    // place.
    NodeProfile().active = 0;
    StdoutCapture out;
    EXPECT_EQ(kMidNoNodeProfile, MidSetDefaultNodeProfile());
    EXPECT_EQ("Node profile not found\n", out.Text());
}

TEST_F(LocalObjects, WithoutDeviceObjectsTheListsStayUnsetAndCountZero)
{
    Controller().active = 0;
    StdoutCapture out;
    EXPECT_EQ(kMidOk, MidSetDefaultNodeProfile());
    EXPECT_EQ(kMidOk, MidSetDefaultDeviceObject(0));
    EXPECT_EQ("", out.Text());
    // The counts are stored even when they drop: no device object is left for 0xD3, and for 0xD4
    // only the node profile's class remains.
    EXPECT_EQ("00 00 00", Stored(0x0EF001, 0xD3));
    EXPECT_EQ("00 01", Stored(0x0EF001, 0xD4));
    // The empty lists are not stored: the earlier ones stay.
    EXPECT_EQ("01 05 FF 01", Stored(0x0EF001, 0xD5));
    EXPECT_EQ("01 05 FF", Stored(0x0EF001, 0xD7));
}

TEST_F(LocalObjects, ChangesOfAnnouncedPropertiesAreMarked)
{
    // 30 is already the default, so this write succeeds without changing the value and must leave
    // the counter at 0.
    ASSERT_EQ(kMidOk, MidSetPropertyLocal(0x0EF001, 0x80, 1, Bytes("30").data(), kMidCheckRange));
    EXPECT_EQ(0, NodeProfile().changeCounter);
    ASSERT_EQ(kMidOk, MidSetPropertyLocal(0x0EF001, 0x80, 1, Bytes("31").data(), kMidCheckRange));
    ASSERT_EQ(kMidOk, MidSetPropertyLocal(0x0EF001, 0xD5, 4, Bytes("01 05 FF 02").data(), kMidCheckRange));
    // 0x83 is not announced.
    ASSERT_EQ(kMidOk, MidSetPropertyLocal(0x0EF001, 0x83, 1, Bytes("01").data(), kMidCheckRange));
    EXPECT_EQ(2, NodeProfile().changeCounter);
    // The low digit of the code picks the byte, and the high digit less 8 picks the bit. 0x80 sets
    // bit 0 of byte 0, giving 01, and 0xD5 sets bit 5 of byte 5, giving 20.
    EXPECT_EQ("01 00 00 00 00 20 00 00 00 00 00 00 00 00 00 00", Hex(NodeProfile().changeBitmap, 16));

    ASSERT_EQ(kMidOk, MidSetPropertyLocal(0x05FF01, 0x88, 1, Bytes("41").data(), kMidCheckRange));
    // 0x87 changes from 00 to 10 but is missing from the controller's 0x9D list, so only the write
    // to 0x88 is counted.
    ASSERT_EQ(kMidOk, MidSetPropertyLocal(0x05FF01, 0x87, 1, Bytes("10").data(), kMidCheckRange));
    EXPECT_EQ(1, Controller().changeCounter);
    EXPECT_EQ("00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00", Hex(Controller().changeBitmap, 16));

    // The mark function does not consult the announcement list; that choice belongs to the write
    // path. Starting at 1, 300 more marks would make 301, but the counter stops at 255, where an
    // 8-bit wrap would show 45. 0xFF lands in byte 15, bit 7.
    for (int i = 0; i < 300; ++i) {
        MidMarkPropertyChanged(&Controller(), 0xFF);
    }
    EXPECT_EQ(255, Controller().changeCounter);
    EXPECT_EQ(0x80, Controller().changeBitmap[15]);
    EXPECT_EQ(kMidBadArgument, MidMarkPropertyChanged(nullptr, 0x80));
}

TEST(MidCheckNumericRange, JudgesAndReplacesByTheTypesCodes)
{
    const struct
    {
        std::string value;
        // The low digit is the width in bytes, as in 0x11, 0x12 and 0x14. With a high digit of 1
        // the value is unsigned, and with 0 it is signed, so FF 9C under 0x02 is -100. 0x91 is not
        // a numeric type and gives 4.
        uint8_t type;
        // Both limits are inclusive: with 0 to 100, 64 hex is 100 and passes, while 65 is 101 and
        // fails. The 64-bit type can hold the limits of signed and unsigned 4-byte values alike.
        int64_t minimum;
        int64_t maximum;
        // Bit 1 permits the overflow code and bit 2 the underflow code; without a matching bit an
        // outside value is simply refused with 4. "FF FE" in a range up to 65533 therefore gives
        // 31 with flags 2, but with flags 1 it is just too large a number and gives 30.
        unsigned flags;
        int code;
        // A number outside the range is overwritten with the code for its side: 5 below a minimum
        // of 10 becomes FF FE, and -101 below -100 becomes 80 00. A refusal with 4 leaves the
        // bytes alone.
        std::string after;
    } rows[] = {
        {"FF FF", 0x12, 0, 65533, 3, 30, "FF FF"},
        {"FF FF", 0x12, 0, 65533, 0, 4, "FF FF"},
        {"FF FE", 0x12, 0, 65533, 2, 31, "FF FE"},
        {"FF FE", 0x12, 0, 65533, 1, 30, "FF FF"},
        {"FF FD", 0x12, 0, 65533, 0, 0, "FF FD"},
        {"00 05", 0x12, 10, 20, 2, 31, "FF FE"},
        {"00 05", 0x12, 10, 20, 0, 4, "00 05"},
        {"00 0A", 0x12, 10, 20, 0, 0, "00 0A"},
        {"FF", 0x11, 0, 100, 1, 30, "FF"},
        {"65", 0x11, 0, 100, 0, 4, "65"},
        {"64", 0x11, 0, 100, 0, 0, "64"},
        {"3B 9A C9 FF", 0x14, 0, 999999999, 0, 0, "3B 9A C9 FF"},
        {"3B 9A CA 00", 0x14, 0, 999999999, 0, 4, "3B 9A CA 00"},
        {"3B 9A CA 00", 0x14, 0, 999999999, 1, 30, "FF FF FF FF"},
        {"FF FF FF FE", 0x14, 0, 999999999, 2, 31, "FF FF FF FE"},
        {"7F FF", 0x02, -100, 100, 1, 30, "7F FF"},
        {"80 00", 0x02, -100, 100, 2, 31, "80 00"},
        {"FF 9C", 0x02, -100, 100, 0, 0, "FF 9C"},
        {"FF 9B", 0x02, -100, 100, 0, 4, "FF 9B"},
        {"FF 9B", 0x02, -100, 100, 2, 31, "80 00"},
        {"80 00 00 00", 0x04, -5, 5, 2, 31, "80 00 00 00"},
        {"FF FF FF FB", 0x04, -5, 5, 0, 0, "FF FF FF FB"},
        {"00 00 00 06", 0x04, -5, 5, 1, 30, "7F FF FF FF"},
        {"00", 0x91, 0, 100, 0, 4, "00"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        // The check may rewrite the value in place, so it works on a fresh copy whose bytes are
        // compared afterwards.
        std::vector<unsigned char> value = Bytes(rows[i].value);
        EXPECT_EQ(rows[i].code, MidCheckNumericRange(value.data(), rows[i].type, rows[i].minimum, rows[i].maximum,
                                                     rows[i].flags))
            << "row " << i << " [" << rows[i].value << "] type " << int{rows[i].type} << " flags " << rows[i].flags;
        EXPECT_EQ(rows[i].after, Hex(value)) << "row " << i;
    }
    EXPECT_EQ(kMidBadArgument, MidCheckNumericRange(nullptr, 0x11, 0, 1, 0));
}

TEST(ClassRangeChecks, JudgeTheValuesOfTheirProperties)
{
    const struct
    {
        const char* check;
        // The class checks are called directly, so 30 and 31 are visible here as results, unlike
        // in a write through MidSetPropertyLocal, which turns them into success.
        MidRangeCheckOperation operation;
        // The controller check also judges codes of the super class, such as 0x80 and 0x84. The
        // shared check refuses 0xE0, which the controller check accepts even when empty.
        uint8_t epc;
        // The four-byte rows probe limits and combinations. 0x8E accepts a leading 00 00, but 0x98
        // needs at least 00 01. For 0xC9, a third byte of 00 requires the last to be 00 too. 0xCA
        // accepts 02 1F, so the last byte is not limited by the one before it.
        std::string value;
        int code;
    } rows[] = {
        {"node", MidNodeProfileRangeCheck, 0x80, "30", 0},
        {"node", MidNodeProfileRangeCheck, 0x80, "", 4},
        {"node", MidNodeProfileRangeCheck, 0x88, "41", 0},
        {"node", MidNodeProfileRangeCheck, 0x88, "43", 4},
        {"node", MidNodeProfileRangeCheck, 0x8E, "27 0F 0C 1F", 0},
        {"node", MidNodeProfileRangeCheck, 0x8E, "00 00 01 01", 0},
        {"node", MidNodeProfileRangeCheck, 0x8E, "07 D0 0D 01", 4},
        {"node", MidNodeProfileRangeCheck, 0x8E, "07 D0 01 00", 4},
        {"node", MidNodeProfileRangeCheck, 0x8E, "07 D0 01", 4},
        {"node", MidNodeProfileRangeCheck, 0xD5, "54", 0},
        {"node", MidNodeProfileRangeCheck, 0xD6, "FF", 0},
        {"node", MidNodeProfileRangeCheck, 0xBF, "80 00", 0},
        {"node", MidNodeProfileRangeCheck, 0x81, "00", 4},
        {"super", MidSuperClassRangeCheck, 0x81, "01", 0},
        {"super", MidSuperClassRangeCheck, 0x81, "07", 4},
        {"super", MidSuperClassRangeCheck, 0x84, "FF FE", 31},
        {"super", MidSuperClassRangeCheck, 0x84, "FF", 4},
        {"super", MidSuperClassRangeCheck, 0x85, "3B 9A CA 00", 4},
        {"super", MidSuperClassRangeCheck, 0x87, "64", 0},
        {"super", MidSuperClassRangeCheck, 0x87, "65", 4},
        {"super", MidSuperClassRangeCheck, 0x8F, "42", 0},
        {"super", MidSuperClassRangeCheck, 0x93, "61", 0},
        {"super", MidSuperClassRangeCheck, 0x93, "43", 4},
        {"super", MidSuperClassRangeCheck, 0x97, "17 3B", 0},
        {"super", MidSuperClassRangeCheck, 0x97, "18 00", 4},
        {"super", MidSuperClassRangeCheck, 0x97, "00 3C", 4},
        {"super", MidSuperClassRangeCheck, 0x98, "00 00 01 01", 4},
        {"super", MidSuperClassRangeCheck, 0x98, "00 01 01 01", 0},
        {"super", MidSuperClassRangeCheck, 0x9A, "44 00 00 00 01", 0},
        {"super", MidSuperClassRangeCheck, 0x9A, "45 00 00 00 01", 4},
        {"super", MidSuperClassRangeCheck, 0x99, "FF FF", 0},
        {"super", MidSuperClassRangeCheck, 0x90, "00", 4},
        {"controller", MidControllerRangeCheck, 0xC1, "FF FE", 4},
        {"controller", MidControllerRangeCheck, 0xCB, "00 00", 0},
        {"controller", MidControllerRangeCheck, 0xC2, "00 01", 0},
        {"controller", MidControllerRangeCheck, 0xC6, "44", 0},
        {"controller", MidControllerRangeCheck, 0xC9, "FF FF FF FF", 0},
        {"controller", MidControllerRangeCheck, 0xC9, "07 E0 0C 00", 0},
        {"controller", MidControllerRangeCheck, 0xC9, "07 E0 00 00", 0},
        {"controller", MidControllerRangeCheck, 0xC9, "07 E0 00 01", 4},
        {"controller", MidControllerRangeCheck, 0xC9, "00 00 01 01", 4},
        {"controller", MidControllerRangeCheck, 0xCA, "07 E0 02 1F", 0},
        {"controller", MidControllerRangeCheck, 0xCA, "07 E0 02 00", 4},
        {"controller", MidControllerRangeCheck, 0xCC, "00", 0},
        {"controller", MidControllerRangeCheck, 0xCC, "07", 4},
        {"controller", MidControllerRangeCheck, 0xCC, "08", 0},
        {"controller", MidControllerRangeCheck, 0xCD, "41", 0},
        {"controller", MidControllerRangeCheck, 0xE0, "", 0},
        {"controller", MidControllerRangeCheck, 0x80, "32", 4},
        {"controller", MidControllerRangeCheck, 0x84, "FF FF", 30},
        {"shared", MidSharedClassRangeCheck, 0x80, "31", 0},
        {"shared", MidSharedClassRangeCheck, 0xE0, "00", 4},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        std::vector<unsigned char> value = Bytes(rows[i].value);
        // Four spare bytes keep the pointer usable for an empty value and keep a read of up to
        // four bytes inside the vector. The length passed below leaves them out, so "FF" for 0x84
        // still counts as too short.
        value.resize(value.size() + 4);
        EXPECT_EQ(rows[i].code, rows[i].operation(rows[i].epc, value.data(), value.size() - 4))
            << "row " << i << " " << rows[i].check << " epc " << Hex(&rows[i].epc, 1) << " [" << rows[i].value
            << "]";
    }
}

// Every property of the local classes has a field of its maximum size, and
// only those: a field too small would be written past.
TEST(LocalFields, MatchTheAnalysisTables)
{
    NodeProfileArea node{};
    ControllerArea controller{};
    const struct
    {
        const char* area;
        const PropertyAnalysisRecord* table;
        // The three lookups take different area types, so the lambdas bind an area and leave a
        // common signature. The super-class fields are looked up in the part embedded in the
        // controller's area.
        std::function<int(uint8_t, LocalField*)> find;
    } areas[] = {
        {"node profile", NodeProfileAnalysisTable,
         [&](uint8_t epc, LocalField* field) { return MidNodeProfileField(&node, epc, field); }},
        {"super class", SuperClassAnalysisTable,
         [&](uint8_t epc, LocalField* field) { return MidSuperClassField(&controller.superClass, epc, field); }},
        {"controller", ControllerAnalysisTable,
         [&](uint8_t epc, LocalField* field) { return MidControllerField(&controller, epc, field); }},
    };
    for (const auto& area : areas) {
        // All 256 codes are tried, not only the listed ones, so a field without a table row is
        // noticed as well.
        for (unsigned code = 0; code <= 0xFF; ++code) {
            const PropertyAnalysisRecord* record = nullptr;
            // A row with epc 0 ends the table, so code 0 never finds a record and its lookup has
            // to fail.
            for (const PropertyAnalysisRecord* row = area.table; row->epc != 0; ++row) {
                record = row->epc == code ? row : record;
            }
            LocalField field{};
            const int found = area.find(static_cast<uint8_t>(code), &field);
            // An assertion and not an expectation, since after a failed lookup the size and length
            // below would say nothing about the field.
            ASSERT_EQ(record != nullptr ? kMidOk : kMidBadArgument, found) << area.area << " epc " << code;
            if (record != nullptr) {
                EXPECT_EQ(record->maxSize, field.size) << area.area << " epc " << code;
                // Only byte-string properties carry a stored length; the others are always read at
                // full size and have a null pointer here.
                EXPECT_EQ(record->type == kMidTypeBytes, field.length != nullptr) << area.area << " epc " << code;
            }
        }
    }
}

TEST(LocalFields, StoreIsBoundedAndZeroFills)
{
    NodeProfileArea area{};
    LocalField field{};
    ASSERT_EQ(kMidOk, MidNodeProfileField(&area, 0xD7, &field));
    // 18 bytes are one more than the 0xD7 field holds. The write is refused as a whole, so the
    // length stays 0 instead of a cut-off value being kept.
    std::vector<unsigned char> big(18, 0x11);
    bool changed = false;
    EXPECT_EQ(kMidSizeError, MidStoreLocalField(field, big.data(), big.size(), &changed));
    EXPECT_EQ(0, area.classList.length);
    EXPECT_EQ(kMidOk, MidStoreLocalField(field, big.data(), 17, &changed));
    EXPECT_TRUE(changed);
    // The field is full of 11 at this point. Storing two bytes must clear the other fifteen, which
    // the check of bytes[2] shows, or remains of the longer value would stay behind.
    EXPECT_EQ(kMidOk, MidStoreLocalField(field, big.data(), 2, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(2, area.classList.length);
    EXPECT_EQ(0, area.classList.bytes[2]);
    // The same two bytes again are no change. The flag still holds true from the call before, so
    // the function has to write false and not merely leave it alone.
    EXPECT_EQ(kMidOk, MidStoreLocalField(field, big.data(), 2, &changed));
    EXPECT_FALSE(changed);
    unsigned char value[255];
    EXPECT_EQ(2U, MidLoadLocalField(field, value));
    // A stored length beyond the field is read as the field.
    area.classList.length = 200;
    EXPECT_EQ(17U, MidLoadLocalField(field, value));
}

TEST(LocalFields, ControllerDropsAnOversizeValueOfItsOwnFields)
{
    ControllerArea area{};
    // A local entry around a local area, so the process-wide controller keeps its state and no
    // fixture is needed.
    LocalObjectEntry entry{0x05FF01, &area, nullptr, 1, 0, {}};
    // 41 bytes are one more than the 0xC0 field takes.
    std::vector<unsigned char> value(41, 0x41);
    // The controller's own field reports success although nothing was stored, so a caller cannot
    // learn of the drop from the result. Only the length, still 0, shows it.
    EXPECT_EQ(kMidOk, MidControllerSetProperty(&entry, 0xC0, value.size(), value.data(), 0));
    EXPECT_EQ(0, area.controllerId.length);
    EXPECT_EQ(kMidOk, MidControllerSetProperty(&entry, 0xC0, 40, value.data(), 0));
    EXPECT_EQ(40, area.controllerId.length);
    // The super-class fields refuse it.
    EXPECT_EQ(kMidSizeError, MidControllerSetProperty(&entry, 0x82, 5, value.data(), 0));
    // 0x90 has no field in the controller or its super class, so writing and reading it both fail.
    EXPECT_EQ(kMidBadArgument, MidControllerSetProperty(&entry, 0x90, 1, value.data(), 0));
    // Preset to 7 to show that a failed read sets the size to 0, so a caller does not go on with a
    // stale length.
    size_t size = 7;
    unsigned char out[255];
    EXPECT_EQ(kMidBadArgument, MidSharedClassGetProperty(&entry, 0x90, &size, out, 0));
    EXPECT_EQ(0U, size);
    EXPECT_EQ(kMidBadArgument, MidNodeProfileSetProperty(nullptr, 0x80, 1, value.data(), 0));
}

} // namespace
} // namespace test
} // namespace tarn
