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
    ASSERT_TRUE(kGuarded);
    const struct {
        const char* name;
        std::vector<P> records;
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
        EXPECT_EQ(c.violations, CheckRecords(c.records));
    }
}

} // namespace
} // namespace test
} // namespace tarn
