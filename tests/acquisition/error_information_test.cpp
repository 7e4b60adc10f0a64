/*
 * Drives single error records through raise, report, recovery and drop, and judges them by their
 * return values and by the log text each call leaves. Every Raise and Recover is handed a Source,
 * so the waiting time and the enable flag that count are the ones it gives during that call. The
 * first tests run on the default clock and move a record on by switching the waiting time between
 * 60000 and 0. The later ones put in clocks of their own and walk tables of steps in seconds. That
 * clock is set on the class, not on a record, so the fixture must take it out again after each
 * test.
 */
#include "acquisition/error_information.h"

#include "app/runtime/error_information_interface.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

// The capture exists before the step runs and is read before it goes away, so a missing line can
// be checked per call: text from an earlier Raise does not leak into the result for the next one.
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

// Level "2" and the default code are written out again in the expected lines below, so a change
// here needs the same change there.
ErrorInformation MakeRecord(const std::string& code = "E101")
{
    return ErrorInformation(1, "2", code, "Grid voltage out of range", "0001", "", "");
}

// These lines carry the default id of Source. They are looked up as substrings, so a level tag
// before them or further text after them does not matter.
const std::string kDetect = "ErrorManager [0101] Error detect. error level[2] error code[E101]";
const std::string kRecover = "ErrorManager [0101] Error recover. error level[2] error code[E101]";
const std::string kWaitReport =
    "ErrorInformation [0101] Waiting time has not passed to notification. Level[2] Code[E101]";
const std::string kWaitRecover = "ErrorInformation [0101] Waiting time has not passed to recover. Level[2] Code[E101]";

// With a waiting time of 0 no elapsed time is too short, so the first Raise reports and the first
// Recover closes the record, with no waiting line in between.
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
    // The two prefixes cover the report lines and the waiting lines alike, so this rules out a
    // repeated report as well as a record that began to wait again.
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
    // The expected line starts from an empty code, "[] -> [0042]", which holds only while no
    // earlier report has set a status code for this id. That is why the test does not share the
    // default id.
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
    // Milliseconds: the table further down pairs 30000 with 30 s. A full minute is far longer than
    // the test runs, so on the real clock the record is still waiting at each check made with this
    // value.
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
    // The same record is asked again. Only the required time shrinks, so whatever has elapsed
    // since the raise is now enough.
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

    // Raised only after the report, so that the error is already out while its recovery has to
    // wait.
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

// The waiting time stays 0 throughout, which would let a report or a recovery through at once; the
// enable flag alone holds them back.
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
    // A refused recovery must leave the record reported. If it were cleared here, the recovery of
    // an error already announced would never be written.
    source.enabled = false;
    text = Logged([&] { done = record.Recover(&source); });
    EXPECT_FALSE(done);
    EXPECT_TRUE(record.IsNotified());
    EXPECT_FALSE(Has(text, "Error recover")) << text;
}

TEST(ErrorInformationTest, KeysAndValidity)
{
    // Parts are joined by colons as they come, without padding or checks: an empty part leaves its
    // colon, and a negative number keeps its sign. MakeKey puts the level before the code, while
    // the indexed key begins with the code.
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
        // The other fields are empty in the valid row too, which shows that validity rests on
        // level and code alone, and that both are needed.
        const ErrorInformation record(0, rows[i].level, rows[i].code, "", "", "", "");
        EXPECT_EQ(record.IsValid(), rows[i].valid)
            << "row " << i << " level [" << rows[i].level << "] code [" << rows[i].code << "]";
    }
}

} // namespace
} // namespace tarn

namespace tarn {
namespace {

// Both clocks of the records, moved by the test: the monotonic one by the
// seconds of a step, the wall clock by the same plus a shift that a step
// may change (a clock set back).
class ClockedErrorInformationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda holds the fixture and reads its two counters at each call, so a test moves
        // time just by assigning them. TearDown has to remove it before the fixture is destroyed,
        // or the class would keep a dangling pointer.
        ErrorInformation::SetClock([this] {
            ErrorInformation::Now now;
            // Only the wall clock takes the shift. At second 30 with a shift of -3600 it reads
            // 12:00:00 + 30 s - 3600 s = 11:00:30, while the monotonic clock stands at 7200 + 30 =
            // 7230 s.
            now.wall = TimeStamp(kBase.GetTimestamp() + (seconds_ + wallShift_) * kMicros);
            now.monotonicMicros = kMonotonicStart + seconds_ * kMicros;
            return now;
        });
    }
    void TearDown() override { ErrorInformation::SetClock(nullptr); }

    static constexpr std::int64_t kMicros = 1000000;
    static constexpr std::int64_t kMonotonicStart = 7200 * kMicros;
    const TimeStamp kBase = *TimeStamp::ParseDateTimeString("2024-06-01 12:00:00");
    std::int64_t seconds_ = 0;
    std::int64_t wallShift_ = 0;
};

// One bit per log line, so a step can ask for several at once: kDetectLine | kStatusLine is 1 + 16
// = 17. A new line needs the next free power of two and an entry in the lines array of the test.
enum Line : unsigned
{
    kNone = 0,
    kDetectLine = 1,
    kRecoverLine = 2,
    kWaitReportLine = 4,
    kWaitRecoverLine = 8,
    kStatusLine = 16,
};

enum class Action { Raise, Recover };

struct Step
{
    // The defaults suit a step that writes no record. An empty logged demands that no record time
    // appears at all, and done is compared for Recover steps only. The shift is assigned anew at
    // every step, so a case whose clock stays set back has to repeat -3600 in each later step;
    // left out, it returns to 0.
    Step(int at, Action action, unsigned lines, bool done = false, int wallShift = 0, std::string logged = "")
        : at(at), action(action), lines(lines), done(done), wallShift(wallShift), logged(std::move(logged))
    {
    }
    int at;             // seconds on the monotonic clock
    Action action;
    unsigned lines;     // exactly these of the lines above are logged
    bool done;          // what Recover returns
    int wallShift;      // the wall clock from now on lies this far off
    std::string logged; // the time of the record written, when one is
};

struct Case
{
    const char* name;
    std::string id; // one per case: the status codes are kept per id
    int waitingTime;
    bool enabled;
    bool setStatusCode;
    std::vector<Step> steps;
};

// Two cases tell the clocks apart. With the wall clock set back an hour, the report still comes at
// 30 and the recovery at 70, 30 s after the check at 40; its record time is 11:00:30, the wall
// time of the last raise, although the shift is -7200 by then. With the clock set forward, the
// wall time has moved 3610 s by second 10, yet 29 still waits and 30 reports.
TEST_F(ClockedErrorInformationTest, ReportsAndRecoveriesFollowTheWaitingTimeOnTheMonotonicClock)
{
    const auto R = Action::Raise;
    const auto V = Action::Recover;
    // The wait is over once the elapsed time equals it: raised at 0, a record with 30 s is
    // reported at 30. A reported error counts its recovery from the first Recover after the last
    // raise: in the second case the raise at 60 voids the start at 50, the check at 70 starts
    // again, 99 is too early and 100 passes. An unreported one counts from the last raise instead:
    // last seen at 10, it is kept at 39 and dropped at 40.
    const std::vector<Case> cases = {
        {"wait 0: reported at once, recovered at the first check",
         "0201",
         0,
         true,
         true,
         {{0, R, kDetectLine | kStatusLine, false, 0, "2024-06-01 12:00:00"},
          {10, R, kNone},
          {10, V, kRecoverLine, true, 0, "2024-06-01 12:00:10"}}},
        {"wait 30 s, seen every 10 s; a raise restarts the recovery clock",
         "0202",
         30000,
         true,
         false,
         {{0, R, kWaitReportLine},
          {10, R, kWaitReportLine},
          {20, R, kWaitReportLine},
          {30, R, kDetectLine, false, 0, "2024-06-01 12:00:30"},
          {40, R, kNone},
          {50, V, kWaitRecoverLine},
          {60, R, kNone},
          {70, V, kWaitRecoverLine},
          {99, V, kWaitRecoverLine},
          // Carries the time the error was last seen, not the recovery's.
          {100, V, kRecoverLine, true, 0, "2024-06-01 12:01:00"}}},
        {"wait 30 s, status codes on",
         "0203",
         30000,
         true,
         true,
         {{0, R, kWaitReportLine}, {30, R, kDetectLine | kStatusLine, false, 0, "2024-06-01 12:00:30"}, {31, R, kNone}}},
        {"wait 30 s, gone before it was reported: dropped without a word",
         "0204",
         30000,
         true,
         false,
         {{0, R, kWaitReportLine}, {10, R, kWaitReportLine}, {20, V, kNone}, {39, V, kNone}, {40, V, kNone, true}}},
        {"disabled source, wait 0",
         "0205",
         0,
         false,
         true,
         {{0, R, kNone}, {10, R, kNone}, {20, V, kNone}}},
        {"disabled source, wait 30 s",
         "0206",
         30000,
         false,
         false,
         {{0, R, kNone}, {40, R, kNone}, {80, V, kNone}}},
        // The wall clock set back an hour held the report and the recovery
        // back for an hour; the times reported are still the wall clock's.
        {"wall clock set back an hour",
         "0207",
         30000,
         true,
         false,
         {{0, R, kWaitReportLine},
          {10, R, kWaitReportLine, false, -3600},
          {30, R, kDetectLine, false, -3600, "2024-06-01 11:00:30"},
          {40, V, kWaitRecoverLine, false, -3600},
          {50, V, kWaitRecoverLine, false, -7200},
          {70, V, kRecoverLine, true, -7200, "2024-06-01 11:00:30"}}},
        {"wall clock set forward an hour lets nothing through early",
         "0208",
         30000,
         true,
         false,
         {{0, R, kWaitReportLine},
          {10, R, kWaitReportLine, false, 3600},
          {29, R, kWaitReportLine, false, 3600},
          {30, R, kDetectLine, false, 3600, "2024-06-01 13:00:30"}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seconds_ = 0;
        wallShift_ = 0;
        Source source;
        source.physicalId = c.id;
        source.waitingTime = c.waitingTime;
        source.enabled = c.enabled;
        source.setStatusCode = c.setStatusCode;
        const std::string key = "[" + c.id + "] ";
        // Built per case because each line holds the case's id. The waiting lines include their
        // [DEBUG] tag, so their log level is checked too. The status line expects an empty old
        // code, hence an id no other case or test has used.
        const std::pair<unsigned, std::string> lines[] = {
            {kDetectLine, "ErrorManager " + key + "Error detect. error level[2] error code[E101]"},
            {kRecoverLine, "ErrorManager " + key + "Error recover. error level[2] error code[E101]"},
            {kWaitReportLine,
             "[DEBUG] ErrorInformation " + key + "Waiting time has not passed to notification. Level[2] Code[E101]"},
            {kWaitRecoverLine,
             "[DEBUG] ErrorInformation " + key + "Waiting time has not passed to recover. Level[2] Code[E101]"},
            {kStatusLine, "StatusCodeManager " + key + "Status code change. code [] -> [0001]"},
        };

        // Left empty until the first step, so that the constructor runs with the clocks of that
        // step already set and inside its capture.
        std::unique_ptr<ErrorInformation> record;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at) + " s");
            seconds_ = step.at;
            wallShift_ = step.wallShift;
            bool done = false;
            const std::string text = Logged([&] {
                if (!record) {
                    // The source creates its record when it first sees the
                    // error and raises it at once.
                    record = std::make_unique<ErrorInformation>(1, "2", "E101", "Grid voltage", "0001", "", "");
                }
                if (step.action == Action::Raise)
                    record->Raise(&source);
                else
                    done = record->Recover(&source);
            });
            // Checks both directions: a line whose bit is set must be there, and one whose bit is
            // clear must be missing. A step with kNone therefore fails on any of the five.
            for (const auto& line : lines)
                EXPECT_EQ((step.lines & line.first) != 0, Has(text, line.second)) << line.second << "\n" << text;
            if (step.action == Action::Recover) {
                EXPECT_EQ(step.done, done);
            }
            if (!step.logged.empty()) {
                EXPECT_TRUE(Has(text, "Error record time[" + step.logged + "]")) << text;
            } else {
                EXPECT_FALSE(Has(text, "Error record time[")) << text;
            }
        }
    }
}

} // namespace
} // namespace tarn
