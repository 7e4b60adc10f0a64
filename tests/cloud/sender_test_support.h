#pragma once

// Helpers of the sender tests: plant settings with the cloud link ready,
// measurement rows written through the store into real day files, the
// history rows, and what the cloud stand-in recorded, read back as keys.

#include "cloud/cloud_test_support.h"
#include "cloud/oc_history_send_manager.h"
#include "cloud/or_history_send_manager.h"
#include "cloud/send_summary_log_controller.h"
#include "common/file_util.h"
#include "common/time_stamp.h"
#include "common/xml_node.h"
#include "config/logger_setting_xml_manager.h"
#include "database/database_test_support.h"
#include "database/oc_history_database.h"
#include "database/or_history_database.h"
#include "database/summary_database.h"
#include "fake_cloud/fake_cloud.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Event.h>
#include <Poco/Exception.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn {
namespace test {

// Plant settings of cloud state 4 towards url; without ids the state is 3
// and the link not usable.
inline std::string ReadySettings(const std::string& url, bool ids = true)
{
    return std::string("<logger ") + (ids ? R"(loggerId="LG1" plantId="PL1" )" : "") +
           R"(serial="SN1"><general><serverUrl>)" + url +
           "</serverUrl><cloudCooperation>1</cloudCooperation></general><channelList><channel no=\"1\"><addressList>"
           "<address no=\"1\"><deviceId>1</deviceId></address></addressList></channel></channelList></logger>";
}

// Polls cond every 10 ms for at most seconds.
inline bool WaitFor(const std::function<bool()>& cond, int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Poco::Thread::sleep(10);
    }
    return true;
}

// A shared time the given minutes from now, on a whole second.
inline TimeStamp MinutesFromNow(int minutes)
{
    const std::int64_t seconds = TimeStamp::GetEpochTime(TimeStamp::Now()) + static_cast<std::int64_t>(minutes) * 60;
    return TimeStamp(Poco::Timestamp::fromEpochTime(static_cast<std::time_t>(seconds)));
}

// "commonId|time" of one measurement row.
inline std::string RowKey(const std::string& commonId, const std::string& time)
{
    return commonId + "|" + time;
}

// Writes measurement rows of device 0101 through the store's cache into
// their day files; returns their keys.
inline std::set<std::string> WriteRows(const std::vector<TimeStamp>& times, const std::string& item = "111202",
                                       double value = 12.5)
{
    SummaryDatabase* store = SummaryDatabase::GetInstance();
    std::set<std::string> keys;
    for (const TimeStamp& time : times) {
        EXPECT_TRUE(store->AddCacheLogData(time, "0101", "01", item, 2, 3, 1, value));
        keys.insert(RowKey("010101" + item, time.ToDateTimeString()));
    }
    store->EndSummary(TimeStamp(), true);
    EXPECT_EQ(0u, store->GetCacheCount());
    return keys;
}

// Runs the statements on the file in one transaction, on a connection of
// the test's own in this process: quicker than the sqlite3 tool, and with
// no wait for the disk.
inline void SqlInProcess(const std::string& path, const std::vector<std::string>& statements)
{
    static const bool registered = (Poco::Data::SQLite::Connector::registerConnector(), true);
    (void)registered;
    try {
        Poco::Data::Session session("SQLite", path, 30);
        session << "PRAGMA synchronous=OFF", Poco::Data::Keywords::now;
        session.begin();
        for (const std::string& statement : statements)
            session << statement, Poco::Data::Keywords::now;
        session.commit();
    } catch (const Poco::Exception& e) {
        ADD_FAILURE() << "[" << path << "] " << e.displayText();
    }
}

// The one text column of a query on the file, row by row, in this process.
inline std::vector<std::string> TextColumn(const std::string& path, const std::string& query)
{
    static const bool registered = (Poco::Data::SQLite::Connector::registerConnector(), true);
    (void)registered;
    std::vector<std::string> rows;
    try {
        Poco::Data::Session session("SQLite", path, 30);
        session << query, Poco::Data::Keywords::into(rows), Poco::Data::Keywords::now;
    } catch (const Poco::Exception& e) {
        ADD_FAILURE() << "[" << path << "] " << e.displayText();
    }
    return rows;
}

inline std::string DayFile(const TimeStamp& time)
{
    return SummaryDatabase::GetInstance()->GetDatabaseFilePath(time);
}

// The keys of the day file's rows with the sent flag given.
inline std::set<std::string> StoredKeys(const std::string& file, int sent)
{
    if (!FileUtil::Exists(file))
        return {};
    const std::vector<std::string> rows =
        TextColumn(file, "SELECT commonId || '|' || time FROM measurement_log WHERE sent = " + std::to_string(sent));
    return std::set<std::string>(rows.begin(), rows.end());
}

inline std::set<std::string> StoredKeys(const std::vector<std::string>& files, int sent)
{
    std::set<std::string> keys;
    for (const std::string& file : files) {
        const std::set<std::string> more = StoredKeys(file, sent);
        keys.insert(more.begin(), more.end());
    }
    return keys;
}

inline void CollectRecords(const XmlNode& node, std::vector<const XmlNode*>& records)
{
    if (node.name == "p")
        records.push_back(&node);
    for (const auto& child : node.children)
        CollectRecords(*child, records);
}

// The "p" records of a recorded request body, in document order.
inline std::vector<const XmlNode*> Records(const XmlNode& tree)
{
    std::vector<const XmlNode*> records;
    CollectRecords(tree, records);
    return records;
}

// The row keys of every recorded request of the command; the measurement
// records' time is "%Y%m%d%H%M%S", made back into the store's text.
inline std::multiset<std::string> RecordedRowKeys(const std::vector<FakeCloud::Recorded>& recorded,
                                                  const std::string& command)
{
    std::multiset<std::string> keys;
    for (const FakeCloud::Recorded& request : recorded) {
        if (request.command != command)
            continue;
        const XmlNodePtr tree = XmlNode::ParseText(request.body);
        if (!tree)
            continue;
        for (const XmlNode* p : Records(*tree)) {
            if (command == "ReceiveLog" || command == "ReceiveMeasurementData") {
                keys.insert(RowKey(p->GetAttribute("commonid"),
                                   TimeStamp::ParseCompactString(p->GetAttribute("t"))->ToDateTimeString()));
            } else {
                // History rows: date|recover_date|value.
                keys.insert(p->GetAttribute("date") + "|" + p->GetAttribute("recover_date") + "|" + p->value);
            }
        }
    }
    return keys;
}

// The records of the command's requests go oldest first over the requests:
// none holds a row older than the newest of the one before (within a
// request each day's rows are grouped by commonid).
inline void ExpectOldestFirstOverRequests(const std::vector<FakeCloud::Recorded>& recorded, const std::string& command)
{
    std::string previousNewest;
    for (const FakeCloud::Recorded& request : recorded) {
        if (request.command != command)
            continue;
        const XmlNodePtr tree = XmlNode::ParseText(request.body);
        ASSERT_TRUE(tree);
        std::string newest;
        for (const XmlNode* p : Records(*tree)) {
            const std::string t = p->GetAttribute("t");
            EXPECT_LE(previousNewest, t) << "request " << request.number;
            newest = std::max(newest, t);
        }
        previousNewest = newest;
    }
}

// The number of records of each recorded request of the command, in order.
inline std::vector<std::size_t> RecordCounts(const std::vector<FakeCloud::Recorded>& recorded,
                                             const std::string& command)
{
    std::vector<std::size_t> counts;
    for (const FakeCloud::Recorded& request : recorded) {
        if (request.command != command)
            continue;
        const XmlNodePtr tree = XmlNode::ParseText(request.body);
        counts.push_back(tree ? Records(*tree).size() : 0);
    }
    return counts;
}

// "%Y%m%d%H%M%S" of epoch seconds, as the history records carry them.
inline std::string Compact(std::int64_t seconds)
{
    return TimeStamp(Poco::Timestamp::fromEpochTime(static_cast<std::time_t>(seconds))).ToCompactString();
}

inline OutputControlHistoryDataPtr OcRow(std::int64_t date, int rate)
{
    auto row = std::make_shared<OutputControlHistoryData>();
    row->date = date;
    row->rate = rate;
    return row;
}

inline OvgrRprHistoryDataPtr OrRow(std::int64_t errorDate, int type, std::int64_t recoverDate = 0)
{
    auto row = std::make_shared<OvgrRprHistoryData>();
    row->error_date = errorDate;
    row->error_type = type;
    row->recover_date = recoverDate;
    return row;
}

inline std::string OcFile()
{
    return FileUtil::GetInstance()->GetOutputControlHistoryDirectory() + "/output_control_history.db";
}

inline std::string OrFile()
{
    return FileUtil::GetInstance()->GetOvgrRprHistoryDirectory() + "/ovgr_rpr_history.db";
}

// Deletes every row of the three stores. The files stay: the stores keep
// their connections open, and a file removed under one would be written
// still, out of sight.
inline void EmptyStores()
{
    const std::string directory = FileUtil::GetInstance()->GetSummaryDirectory();
    for (const std::string& name : ListFiles(directory)) {
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0)
            SqlInProcess(directory + "/" + name, {"DELETE FROM measurement_log"});
        // The copies of replaced day files are read too; no store keeps one
        // open.
        else if (name.find(".replaced-") != std::string::npos)
            FileUtil::DeleteFile(directory + "/" + name, false);
    }
    EXPECT_TRUE(OCHistoryDatabase::GetInstance()->DeleteAllOCHistory());
    EXPECT_TRUE(ORHistoryDatabase::GetInstance()->DeleteAllORHistory());
}

// Suites that send summaries to the cloud stand-in: the link usable, no
// wait before a send, the stores emptied before and after each test.
class SummarySendSuite : public FakeCloudSuite
{
protected:
    void SetUp() override
    {
        cloud_->ClearRules();
        ASSERT_TRUE(LoadSettings(ReadySettings(cloud_->GetUrl())));
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingAfterSummaryCloudSendInterval, "0"));
        EmptyStores();
    }
    void TearDown() override
    {
        LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingAfterSummaryCloudSendInterval, "120");
        EmptyStores();
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }
};

// A controller whose wait is only recorded, with a step the test can put
// between the exchange and the marking of the rows.
class TestController : public SendSummaryLogController
{
public:
    std::vector<int> waits;
    std::vector<int> statuses;
    // Run after each exchange, before the rows are marked.
    std::function<void()> afterExchange;
    bool throwInExchange = false;

protected:
    void WaitBeforeSend(int seconds) override { waits.push_back(seconds); }
    SendRequestResultPtr Exchange(ServerSendCommandRequest::Ptr request) override
    {
        if (throwInExchange)
            throw std::runtime_error("exchange broke");
        SendRequestResultPtr result = SendSummaryLogController::Exchange(std::move(request));
        statuses.push_back(result ? result->GetStatus() : -1);
        if (afterExchange)
            afterExchange();
        return result;
    }
};

// Counts the portions sent at the same time; a send can be held inside its
// exchange until the test releases it, or made to throw.
struct SendProbe
{
    std::atomic<int> calls{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> fail{false};
    Poco::Event entered{false};
    Poco::Event release{false};
    // Run after each exchange, before the rows are marked.
    std::function<void()> after;
    std::vector<int> statuses;

    template <typename Send>
    SendRequestResultPtr Around(Send send)
    {
        ++calls;
        const int now = ++inFlight;
        int most = mostInFlight.load();
        while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
        }
        if (hold) {
            entered.set();
            release.tryWait(30000);
        }
        if (fail) {
            --inFlight;
            throw Poco::IOException("link lost");
        }
        SendRequestResultPtr result = send();
        --inFlight;
        statuses.push_back(result ? result->GetStatus() : -1);
        if (after)
            after();
        return result;
    }
};

class TestOCSender : public OCHistorySendManager
{
public:
    SendProbe probe;

protected:
    SendRequestResultPtr SendPortion(const OutputControlHistoryDataList& rows) override
    {
        return probe.Around([&] { return OCHistorySendManager::SendPortion(rows); });
    }
};

class TestORSender : public ORHistorySendManager
{
public:
    SendProbe probe;

protected:
    SendRequestResultPtr SendPortion(const OvgrRprHistoryDataList& rows) override
    {
        return probe.Around([&] { return ORHistorySendManager::SendPortion(rows); });
    }
};

} // namespace test
} // namespace tarn
