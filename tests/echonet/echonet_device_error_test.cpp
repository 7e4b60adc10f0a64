/*
 * Drives EchonetDeviceError through a scripted device and checks both its return values and the
 * lines it logs. The time-out tests set a waiting time, move the clock with ReadAt, then call
 * RaiseTimeOut for a failed read or ClearTimeOut for a good one; the result tells whether a change
 * was reported. The bit tests build variables that carry a level and a code, and follow their
 * records from RaiseError to recovery in the captured log. The clock is set for the whole class,
 * so a test keeps one Device alive at a time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/time_stamp.h"
#include "device/variable/variableinformation.h"
#include "echonet/echonet_device_error.h"
#include "echonet/echonet_device_error_source.h"
#include "support/test_support.h"

namespace tarn {
namespace test {
namespace {

// A device whose reads happen at chosen times: each read's access time lies
// that far after a start an hour ago, and the error's clock reads the same
// time, so a run of reads is measured without waiting.
class Device : public EchonetDeviceErrorSource
{
public:
    Device() : start_(*TimeStamp::NowPlusMilliseconds(-3600 * 1000))
    {
        EchonetDeviceError::SetClock([this] { return now_; });
    }
    // The clock callback holds a pointer to this object, so it has to be taken out before the
    // object goes; otherwise a later call would read a dead device.
    ~Device() override { EchonetDeviceError::SetClock(nullptr); }

    std::string GetPhysicalId() const override { return "0403"; }
    int GetErrorWaitingTime() const override { return waitingTime; }
    bool IsErrorEnabled() const override { return true; }
    TimeStampPtr GetAccessTime() const override { return accessTime_; }

    // A read at that many seconds after the start.
    void ReadAt(int seconds)
    {
        // The cast to the 64-bit TimeDiff comes before the multiplication: as an int, seconds *
        // 1000000 would overflow from 2148 s on.
        now_ = TimeStamp(Poco::Timestamp(start_.GetTimestamp().epochMicroseconds() +
                                         static_cast<Poco::Timestamp::TimeDiff>(seconds) * 1000000));
        accessTime_ = std::make_shared<TimeStamp>(now_);
    }

    int waitingTime = 0;

private:
    TimeStamp start_;
    TimeStamp now_;
    // Null until the first ReadAt; the tests on error bits raise and recover without one.
    TimeStampPtr accessTime_;
};

// One step of a run: good picks ClearTimeOut over RaiseTimeOut, and reported is the result that
// call must return.
struct Read
{
    int seconds;
    bool good;
    bool reported;
};

// The wait counts from the first read of an unbroken run and is met at equality. In the third row
// the good read at 180 s drops the run begun at 0 s, so counting restarts at 240 s: 480 s is 240 s
// in and silent, 540 s is 300 s in and reports. Recovery in the fourth row counts the same way,
// from 480 s to 780 s, because the failure at 420 s drops the one begun at 360 s.
TEST(EchonetDeviceErrorTest, TimeOutIsReportedAndRecoveredAfterTheWaitingTime)
{
    const struct
    {
        const char* what;
        int waitingMs;
        std::vector<Read> reads;
    } rows[] = {
        {"fails every 60 s: reported at 300 s exactly, once",
         300000,
         {{0, false, false},
          {60, false, false},
          {120, false, false},
          {180, false, false},
          {240, false, false},
          {300, false, true},
          {360, false, false},
          {420, false, false}}},
        {"waiting 0: the first failure reports, the next good read recovers",
         0,
         {{0, false, true}, {60, false, false}, {120, true, true}, {180, true, false}}},
        {"a good read between failures starts the run again",
         300000,
         {{0, false, false},
          {120, false, false},
          {180, true, false},
          {240, false, false},
          {300, false, false},
          {480, false, false},
          {540, false, true}}},
        {"a failure while recovering starts the recovery again",
         300000,
         {{0, false, false},
          {300, false, true},
          {360, true, false},
          {420, false, false},
          {480, true, false},
          {720, true, false},
          {780, true, true},
          {840, true, false}}},
        {"good reads while not raised report nothing",
         0,
         {{0, true, false}, {60, true, false}}},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        Device device;
        device.waitingTime = rows[i].waitingMs;
        EchonetDeviceError error;
        bool raised = false;
        for (size_t step = 0; step < rows[i].reads.size(); ++step) {
            const Read& read = rows[i].reads[step];
            device.ReadAt(read.seconds);
            const bool reported = read.good ? error.ClearTimeOut(&device) : error.RaiseTimeOut(&device);
            EXPECT_EQ(read.reported, reported) << "row " << i << " (" << rows[i].what << ") read at " << read.seconds
                                               << " s, " << (read.good ? "good" : "failed");
            // The expected state follows reported changes only: a good read that merely starts the
            // recovery, as at 360 s in the fourth row, must leave IsTimeOutRaised true.
            if (reported) {
                raised = !read.good;
            }
            EXPECT_EQ(raised, error.IsTimeOutRaised()) << "row " << i << " read at " << read.seconds << " s";
        }
    }
}

TEST(EchonetDeviceErrorTest, TimeOutGoesToTheErrorManagerWithTheTimeOfTheRead)
{
    Device device;
    device.waitingTime = 0;
    EchonetDeviceError error;
    device.ReadAt(0);
    // Kept now, because the next ReadAt replaces the access time. The reads are 125 s apart, so
    // the two texts differ and each can be tied to its own record.
    const std::string failedAt = device.GetAccessTime()->ToDateTimeString();
    LogCapture log;
    EXPECT_TRUE(error.RaiseTimeOut(&device));
    device.ReadAt(125);
    const std::string goodAt = device.GetAccessTime()->ToDateTimeString();
    EXPECT_TRUE(error.ClearTimeOut(&device));
    const std::string text = log.Text();
    const size_t detect =
        text.find("ErrorManager [0403] Communication error detect. error level[7] error code[TimeOut]");
    const size_t recover =
        text.find("ErrorManager [0403] Communication error recover detect. error level[7] error code[TimeOut]");
    ASSERT_NE(std::string::npos, detect) << text;
    ASSERT_NE(std::string::npos, recover) << text;
    EXPECT_LT(detect, recover);
    EXPECT_NE(std::string::npos, text.find("Error record time[" + failedAt + "] detail[]", detect)) << text;
    EXPECT_NE(std::string::npos, text.find("Error record time[" + goodAt + "] detail[]", recover)) << text;
}

// Builds a variable with the attributes the bit tests need. DeviceNumber is left out altogether
// when empty, so that case has no such attribute instead of an empty one.
std::shared_ptr<Variableinformation> Bit(const std::string& level, const std::string& code,
                                         const std::string& deviceNumber = "")
{
    auto information = std::make_shared<Variableinformation>("fault", "", 0, "", 0);
    auto attributes = std::make_unique<VariableAttributes>();
    (*attributes)["ErrLevel"] = level;
    (*attributes)["ErrCode"] = code;
    if (!deviceNumber.empty()) {
        (*attributes)["DeviceNumber"] = deviceNumber;
    }
    information->SetAttributeMap(std::move(attributes));
    return information;
}

// Counts overlapping matches, since the search goes on one character after each hit: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(EchonetDeviceErrorTest, ABitRaisedTwiceMakesOneRecordUnderLevelAndCode)
{
    Device device;
    EchonetDeviceError error;
    LogCapture log;
    error.RaiseError(&device, Bit("3", "E01"));
    // This second Bit is a separate object with equal texts, so the record must be found by level
    // and code, not by pointer.
    error.RaiseError(&device, Bit("3", "E01"));
    // Without level or code nothing is made.
    error.RaiseError(&device, Bit("", "E02"));
    error.RaiseError(&device, Bit("3", ""));
    error.RaiseError(&device, nullptr);
    const std::string text = log.Text();
    EXPECT_EQ(1U, Count(text, "EchonetDeviceError Create ErrorInformation [3:E01]")) << text;
    // The shorter text also matches a record with any other key, so a count of 1 shows that the
    // three incomplete calls made none.
    EXPECT_EQ(1U, Count(text, "EchonetDeviceError Create ErrorInformation")) << text;
    EXPECT_EQ(1U, Count(text, "ErrorManager [0403] Error detect. error level[3] error code[E01]")) << text;
}

TEST(EchonetDeviceErrorTest, DeviceNumberZeroIsNoDeviceNumber)
{
    const struct
    {
        std::string given;
        std::string recorded;
    } rows[] = {{"", ""}, {"0", ""}, {"2", "2"}};
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        Device device;
        EchonetDeviceError error;
        LogCapture log;
        error.RaiseError(&device, Bit("1", "E10", rows[i].given));
        EXPECT_TRUE(log.Contains("device name[] device number[" + rows[i].recorded + "]"))
            << "row " << i << " [" << rows[i].given << "] " << log.Text();
    }
}

TEST(EchonetDeviceErrorTest, ClearedBitsRecoverAndTheirRecordsGo)
{
    Device device;
    EchonetDeviceError error;
    const auto first = Bit("3", "E01");
    const auto second = Bit("3", "E02");
    // The blocks below work on the same error object in turn, each relying on the records the one
    // before left; a capture per block keeps their lines apart.
    error.RaiseError(&device, first);
    error.RaiseError(&device, second);
    {
        // The second is not in this read's list: it recovers; the first stays.
        LogCapture log;
        const VariableList raised{first};
        error.RecoverAbsentErrors(&device, &raised);
        EXPECT_TRUE(log.Contains("ErrorManager [0403] Error recover. error level[3] error code[E02]")) << log.Text();
        EXPECT_TRUE(log.Contains("EchonetDeviceError Delete ErrorInformation [3:E02]")) << log.Text();
        EXPECT_FALSE(log.Contains("error code[E01]")) << log.Text();
    }
    {
        // An empty or missing list recovers nothing.
        LogCapture log;
        const VariableList none;
        error.RecoverAbsentErrors(&device, &none);
        error.RecoverAbsentErrors(&device, nullptr);
        EXPECT_FALSE(log.Contains("Error recover")) << log.Text();
    }
    {
        LogCapture log;
        error.RecoverError(&device, first);
        EXPECT_TRUE(log.Contains("ErrorManager [0403] Error recover. error level[3] error code[E01]")) << log.Text();
        // RecoverError drops the record without the Delete line that RecoverAbsentErrors writes.
        EXPECT_FALSE(log.Contains("Delete ErrorInformation")) << log.Text();
    }
    {
        // Both records went: raising again makes them anew.
        LogCapture log;
        error.RecoverError(&device, first);
        error.RaiseError(&device, first);
        error.RaiseError(&device, second);
        // The repeated RecoverError found no record, so it stays silent. The Create lines prove
        // the removal, as raising a bit already recorded makes none.
        EXPECT_FALSE(log.Contains("Error recover")) << log.Text();
        EXPECT_TRUE(log.Contains("Create ErrorInformation [3:E01]")) << log.Text();
        EXPECT_TRUE(log.Contains("Create ErrorInformation [3:E02]")) << log.Text();
    }
}

} // namespace
} // namespace test
} // namespace tarn
