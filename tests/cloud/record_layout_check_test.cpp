/*
 * Feeds small hand-built ReceiveLog requests to RecordLayoutCheck and compares the violation texts
 * it returns. CheckRecords builds several records that differ in commonid, time and x, to test
 * their order within a request. CheckOne builds a single record from raw attribute text, to test
 * the form of its fields. Both parse the text into a document and hand it to the check directly,
 * so no server takes part, and an empty list means the layout is accepted.
 */
#include "fake_cloud/record_layout_check.h"

#include "cloud/record_layout_guard.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

// Every "ReceiveLog" that a cloud stand-in of this program takes is checked.
const bool kGuarded = InstallRecordLayoutGuard();

// The attributes that vary between records, in the order the brace lists below give them.
struct P
{
    const char* commonid;
    const char* t;
    int x;
};

std::vector<std::string> CheckRecords(const std::vector<P>& records)
{
    std::string text = "<commandRequest><command>ReceiveLog</command><requestData><sun_summary_data v=\"1\"><d>";
    for (const P& p : records) {
        // The sc, fs and value stay at accepted values, so a violation can come only from the
        // order of the records or from x.
        text += std::string("<p sc=\"02\" fs=\"3\" commonid=\"") + p.commonid + "\" t=\"" + p.t + "\" x=\"" +
                std::to_string(p.x) + "\">1</p>";
    }
    text += "</d></sun_summary_data></requestData></commandRequest>";
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(text);
    return RecordLayoutCheck::Check(*document);
}

TEST(RecordLayoutCheckTest, EachDayIsOneBlockByCommonIdThenTimeWithXRestartingPerCommonId)
{
    // True once the guard was installed during static initialisation, before the tests run.
    ASSERT_TRUE(kGuarded);
    // Within a day the pair of commonid and time must rise strictly. 0301 at 02:17 followed by
    // 0101 at 02:18 is refused although the time rises, because commonid ranks first; an equal
    // pair is refused too. The days themselves may come in any order, the 17th before the 16th, as
    // long as none returns after another. The x starts at 1 for each commonid of each day and goes
    // up by one, so 1 followed by 3 is refused with 2 expected.
    const struct {
        const char* name;
        std::vector<P> records;
        // The number in p[n] is the record's position in the request, counted from 0.
        std::vector<std::string> violations;
    } cases[] = {
        {"no records", {}, {}},
        {"two days, each grouped, x restarting per commonid and per day",
         {{"0101", "20261215235000", 1},
          {"0101", "20261215235500", 2},
          {"0202", "20261215235500", 1},
          {"0101", "20261217000000", 1},
          {"0202", "20261217000000", 1},
          {"0202", "20261217000500", 2}},
         {}},
        {"days in any order, each one block",
         {{"0202", "20261217000000", 1}, {"0101", "20261216000000", 1}, {"0101", "20261216000500", 2}},
         {}},
        {"ordered by time then commonid",
         {{"0301", "20261216021700", 1}, {"0101", "20261216021800", 1}},
         {"p[1] (0101, 20261216021800) after (0301, 20261216021700)"}},
        {"a day that comes back after another day",
         {{"0101", "20261216000000", 1}, {"0101", "20261217000000", 1}, {"0202", "20261216000500", 1}},
         {"p[2] day 20261216 comes again after another day's block"}},
        {"x counted over the request",
         {{"0101", "20261216000000", 1}, {"0201", "20261216000000", 2}},
         {"p[1] x=2 starts commonid 0201 (x=1 expected)"}},
        {"x that skips", {{"0101", "20261216000000", 1}, {"0101", "20261216000500", 3}},
         {"p[1] x=3 continues commonid 0101 (x=2 expected)"}},
        {"the same row twice", {{"0101", "20261216000000", 1}, {"0101", "20261216000000", 2}},
         {"p[1] (0101, 20261216000000) after (0101, 20261216000000)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole lists are compared, so a second complaint about the same fault would fail the case
        // as well.
        EXPECT_EQ(c.violations, CheckRecords(c.records));
    }
}

// The attributes go in as raw text, which lets a case leave them malformed. The x is fixed at 1,
// the right number for a first record, so it adds no violation of its own.
std::vector<std::string> CheckOne(const std::string& attributes, const std::string& value)
{
    const std::string text =
        "<commandRequest><command>ReceiveLog</command><requestData><sun_summary_data v=\"1\"><d><p " + attributes +
        " x=\"1\">" + value + "</p></d></sun_summary_data></requestData></commandRequest>";
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(text);
    return RecordLayoutCheck::Check(*document);
}

// Records the logger sent outside their form (sc="-2", sc="00", fs
// "-2147483648" for a stored 2147483648) passed the stand-in unseen.
TEST(RecordLayoutCheckTest, EachRecordHoldsAPeriodCode32BitIntegersATimeAndACommonId)
{
    // A commonid and a time that pass, so those rows test sc, fs or the value alone.
    const std::string good = "commonid=\"010101111202\" t=\"20261216000000\"";
    const struct {
        // Kept as text because the written form counts, not the number behind it: "2" is refused
        // where "02" passes, and fs "03" is refused although it reads as 3. The period codes run
        // from 01 to 05. For the integers 2147483647 is the last accepted value and 2147483648 the
        // first refused.
        std::string sc, fs, value;
        std::string rest;
        // The time of one row names day 32 of a month, so having fourteen digits is not enough.
        std::string violation; // empty: none
    } cases[] = {
        {"01", "3", "1", good, ""},
        {"05", "-2147483648", "2147483647", good, ""},
        {"02", "0", "-2147483648", good, ""},
        {"00", "3", "1", good, "p[0] sc=\"00\" is no period code"},
        {"06", "3", "1", good, "p[0] sc=\"06\" is no period code"},
        {"-2", "3", "1", good, "p[0] sc=\"-2\" is no period code"},
        {"2", "3", "1", good, "p[0] sc=\"2\" is no period code"},
        {"02", "2147483648", "1", good, "p[0] fs=\"2147483648\" is no 32-bit integer"},
        {"02", "03", "1", good, "p[0] fs=\"03\" is no 32-bit integer"},
        {"02", "", "1", good, "p[0] fs=\"\" is no 32-bit integer"},
        {"02", "3", "2147483648", good, "p[0] value \"2147483648\" is no 32-bit integer"},
        {"02", "3", "1.5", good, "p[0] value \"1.5\" is no 32-bit integer"},
        {"02", "3", "1", "commonid=\"010101111202\" t=\"20261232000000\"", "p[0] t=\"20261232000000\" is no time"},
        {"02", "3", "1", "commonid=\"\" t=\"20261216000000\"", "p[0] commonid is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("sc " + c.sc + " fs " + c.fs + " value " + c.value + " " + c.rest);
        const std::vector<std::string> violations =
            CheckOne("sc=\"" + c.sc + "\" fs=\"" + c.fs + "\" " + c.rest, c.value);
        // A row expects either no violation or exactly one, so a bad field must not set off a
        // complaint about another.
        EXPECT_EQ(c.violation.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.violation},
                  violations);
    }
}

} // namespace
} // namespace test
} // namespace tarn
