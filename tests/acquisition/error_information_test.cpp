#include "acquisition/error_information.h"

#include "app/runtime/error_information_interface.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarn {
namespace {

// An error source whose answers a test changes between calls; the waiting
// time is asked at every call, so a record can be moved through its states
// without waiting.
class Source : public ErrorInformationInterface
{
public:
    std::string GetPhysicalId() const override { return physicalId; }
    int GetErrorWaitingTime() const override { return waitingTime; }
    bool IsSetStatusCode() const override { return setStatusCode; }
    bool IsErrorEnabled() const override { return enabled; }

    std::string physicalId = "0101";
    int waitingTime = 0;
    bool setStatusCode = false;
    bool enabled = true;
};

std::string Logged(const std::function<void()>& step)
{
    test::LogCapture capture;
    step();
    return capture.Text();
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

ErrorInformation MakeRecord(const std::string& code = "E101")
{
    return ErrorInformation(1, "2", code, "Grid voltage out of range", "0001", "", "");
}

const std::string kDetect = "ErrorManager [0101] Error detect. error level[2] error code[E101]";
const std::string kRecover = "ErrorManager [0101] Error recover. error level[2] error code[E101]";
const std::string kWaitReport =
    "ErrorInformation [0101] Waiting time has not passed to notification. Level[2] Code[E101]";
const std::string kWaitRecover = "ErrorInformation [0101] Waiting time has not passed to recover. Level[2] Code[E101]";

TEST(ErrorInformationTest, ZeroWaitReportsOnceAndRecoversAtTheFirstCheck)
{
    Source source;
    ErrorInformation record = MakeRecord();
    std::string text = Logged([&] { record.Raise(&source); });
    EXPECT_TRUE(Has(text, kDetect)) << text;
    EXPECT_FALSE(Has(text, "Status code change")) << text;
    EXPECT_TRUE(record.IsNotified());

    // A second raise after the report writes and logs nothing.
    text = Logged([&] { record.Raise(&source); });
    EXPECT_FALSE(Has(text, "ErrorManager")) << text;
    EXPECT_FALSE(Has(text, "ErrorInformation")) << text;

    bool done = false;
    text = Logged([&] { done = record.Recover(&source); });
    EXPECT_TRUE(done);
    EXPECT_TRUE(Has(text, kRecover)) << text;
    EXPECT_FALSE(record.IsNotified());
}

TEST(ErrorInformationTest, ReportSetsTheStatusCodeWhenTheSourceAsks)
{
    Source source;
    source.physicalId = "0917";
    source.setStatusCode = true;
    ErrorInformation record(3, "1", "E102", "Heat sink", "0042", "Battery", "2");
    const std::string text = Logged([&] { record.Raise(&source); });
    EXPECT_TRUE(Has(text, "[0917] Error detect. error level[1] error code[E102]")) << text;
    EXPECT_TRUE(Has(text, "StatusCodeManager [0917] Status code change. code [] -> [0042]")) << text;
}

TEST(ErrorInformationTest, WaitingRecordLogsAndReportsNothing)
{
    Source source;
    source.waitingTime = 60000;
    ErrorInformation record = MakeRecord();
    std::string text = Logged([&] { record.Raise(&source); });
    EXPECT_TRUE(Has(text, kWaitReport)) << text;
    EXPECT_FALSE(Has(text, "Error detect")) << text;
    EXPECT_FALSE(record.IsNotified());

    // Gone before it was reported: kept until the waiting time has passed
    // since it was last seen, then dropped without a word.
    bool done = true;
    text = Logged([&] { done = record.Recover(&source); });
    EXPECT_FALSE(done);
    EXPECT_FALSE(Has(text, "ErrorManager")) << text;
    source.waitingTime = 0;
    text = Logged([&] { done = record.Recover(&source); });
    EXPECT_TRUE(done);
    EXPECT_FALSE(Has(text, "ErrorManager")) << text;
    EXPECT_FALSE(Has(text, "ErrorInformation")) << text;
}

TEST(ErrorInformationTest, RaiseDuringTheRecoveryStartsItsClockAgain)
{
    Source source;
    ErrorInformation record = MakeRecord();
    Logged([&] { record.Raise(&source); });
    ASSERT_TRUE(record.IsNotified());

    source.waitingTime = 60000;
    bool done = true;
    std::string text = Logged([&] { done = record.Recover(&source); });
    EXPECT_FALSE(done);
    EXPECT_TRUE(Has(text, kWaitRecover)) << text;

    // Seen again while the recovery is timed: still reported, nothing new.
    text = Logged([&] { record.Raise(&source); });
    EXPECT_FALSE(Has(text, "ErrorManager")) << text;
    EXPECT_TRUE(record.IsNotified());

    source.waitingTime = 0;
    text = Logged([&] { done = record.Recover(&source); });
    EXPECT_TRUE(done);
    EXPECT_TRUE(Has(text, kRecover)) << text;
}

TEST(ErrorInformationTest, DisabledSourceOnlyRefreshesTheRecord)
{
    Source source;
    source.enabled = false;
    ErrorInformation record = MakeRecord();
    bool done = true;
    std::string text = Logged([&] {
        record.Raise(&source);
        done = record.Recover(&source);
    });
    EXPECT_FALSE(done);
    EXPECT_FALSE(record.IsNotified());
    EXPECT_FALSE(Has(text, "ErrorManager")) << text;
    EXPECT_FALSE(Has(text, "ErrorInformation")) << text;

    // Reported once enabled; a recovery while disabled is refused.
    source.enabled = true;
    Logged([&] { record.Raise(&source); });
    ASSERT_TRUE(record.IsNotified());
    source.enabled = false;
    text = Logged([&] { done = record.Recover(&source); });
    EXPECT_FALSE(done);
    EXPECT_TRUE(record.IsNotified());
    EXPECT_FALSE(Has(text, "Error recover")) << text;
}

TEST(ErrorInformationTest, KeysAndValidity)
{
    EXPECT_EQ(ErrorInformation::MakeIndexedKey("E01", 40001, "Voltage"), "E01:40001:Voltage");
    EXPECT_EQ(ErrorInformation::MakeIndexedKey("E1", 100, "Fault"), "E1:100:Fault");
    EXPECT_EQ(ErrorInformation::MakeIndexedKey("", -5, ""), ":-5:");
    EXPECT_EQ(ErrorInformation::MakeKey("2", "E01"), "2:E01");

    struct Row
    {
        std::string level;
        std::string code;
        bool valid;
    };
    const std::vector<Row> rows = {{"2", "E01", true}, {"", "E01", false}, {"2", "", false}, {"", "", false}};
    for (size_t i = 0; i < rows.size(); ++i) {
        const ErrorInformation record(0, rows[i].level, rows[i].code, "", "", "", "");
        EXPECT_EQ(record.IsValid(), rows[i].valid)
            << "row " << i << " level [" << rows[i].level << "] code [" << rows[i].code << "]";
    }
}

} // namespace
} // namespace tarn
