#include "cloud/send_summary_log_controller.h"

#include "cloud/sender_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Action = FakeCloud::Rule::Action;

// Random histories of day files against a plain model of what each file
// holds: rows written through the store (new ones and replacements of rows
// sent already), rows without a value in blocks, rows kept in the next day's
// file beside a sent placeholder, copies of replaced day files, unsent rows
// rewritten in place between sends and while their request is in flight,
// files vacuumed in flight (their rowids renumbered), rows whose fields do
// not fit the record (a time not in the stored form, an fs beyond 32 bits, a
// scale that is no period code), a day file whose table the read cannot run
// on, sends that the cloud refuses or that are cut before it, and steps of
// the send window as a clock step makes them. Each request is checked as it
// goes (the cloud stand-in checks each record's form too), and the end state
// against the model. TARN_PROPERTY_SEED replays one history.

const char* const kTable =
    "CREATE TABLE IF NOT EXISTS measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId VARCHAR(4), "
    "branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, deviceId INTEGER, sent BOOLEAN "
    "DEFAULT 0, PRIMARY KEY( commonId, time) )";
const char* const kItems[] = {"111202", "114202", "401006"};
constexpr int kDays = 6; // four days back to one day ahead of today

struct Row
{
    bool hasValue = true;
    // Fields that do not fit the record: never sent, marked when read.
    bool odd = false;
    int fs = 3;
    long long value = 0;
    bool sent = false;
};

// "commonId|time" to the row, per file name.
using FileRows = std::map<std::string, Row>;

// One record as the cloud got it: commonId, time (store text), sc, fs, value.
struct Record
{
    std::string commonId;
    std::string time;
    std::string sc;
    int fs = 0;
    long long value = 0;
    std::string Key() const { return commonId + "|" + time; }
    std::string Version() const { return Key() + "|" + std::to_string(fs) + "|" + std::to_string(value); }
};

std::vector<Record> ParseRecords(const std::string& body)
{
    std::vector<Record> records;
    const XmlNodePtr tree = XmlNode::ParseText(body);
    if (!tree)
        return records;
    for (const XmlNode* p : Records(*tree)) {
        Record record;
        record.commonId = p->GetAttribute("commonid");
        record.time = TimeStamp::ParseCompactString(p->GetAttribute("t"))->ToDateTimeString();
        record.sc = p->GetAttribute("sc");
        record.fs = std::atoi(p->GetAttribute("fs").c_str());
        record.value = std::atoll(p->value.c_str());
        records.push_back(record);
    }
    return records;
}

// VACUUM renumbers the rows of a table without an INTEGER PRIMARY KEY; it
// runs outside a transaction.
void Vacuum(const std::string& path)
{
    try {
        Poco::Data::Session session("SQLite", path, 30);
        session << "VACUUM", Poco::Data::Keywords::now;
    } catch (const Poco::Exception& e) {
        ADD_FAILURE() << "[" << path << "] " << e.displayText();
    }
}

class History;

// The sender with no wait, whose exchanges the history sees: each request
// is checked against the model before its answer counts, and a cut request
// never reaches the cloud.
class WatchedController : public SendSummaryLogController
{
public:
    History* history = nullptr;
    bool cut = false;

protected:
    void WaitBeforeSend(int) override {}
    SendRequestResultPtr Exchange(ServerSendCommandRequest::Ptr request) override;
};

class History
{
public:
    History(FakeCloud& cloud, std::uint32_t seed) : cloud_(cloud), random_(seed)
    {
        today_ = *TimeStamp::GetDayStart(TimeStamp(), 0);
        directory_ = FileUtil::GetInstance()->GetSummaryDirectory();
        controller_.history = this;
        batch_ = std::vector<std::size_t>{3, 7, 20}[Pick(3)];
        EXPECT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingUnsentDataMaxCount,
                                                                     std::to_string(batch_)));
    }

    void Run(int events)
    {
        {
            // Info and above: what is told once.
            LogCapture log(1);
            MakeUnreadableFile();
            for (int event = 0; event < events && !::testing::Test::HasFailure(); ++event) {
                const int kind = Pick(100);
                if (kind < 30)
                    WriteThroughStore();
                else if (kind < 40)
                    WriteWithoutValue();
                else if (kind < 47)
                    KeepInNextDayFile();
                else if (kind < 53)
                    MakeReplacedCopy();
                else if (kind < 58)
                    StepClock();
                else if (kind < 63)
                    RewriteUnsent();
                else if (kind < 66)
                    WriteOddRow();
                else
                    Send(Pick(100));
            }
            // Sends without faults until nothing is left.
            calm_ = true;
            for (int round = 0; round < 4 && !::testing::Test::HasFailure(); ++round)
                Send(100);
            // The file whose table the read cannot run on was told once, and
            // kept its rows unsent.
            const std::string text = log.Text();
            const std::string line = "[ERROR] SummaryDatabase GetOldestSummaryDataNotSent read database error.";
            EXPECT_EQ(1u, Count(text, line)) << text.substr(0, 4000);
            const std::size_t at = text.find(line);
            EXPECT_NE(std::string::npos, text.find("[" + unreadable_ + "]\n", at)) << text.substr(0, 4000);
            EXPECT_EQ((std::vector<std::string>{"10"}),
                      TextColumn(unreadable_, "SELECT COUNT(*) FROM kept WHERE sent = 0"));
            EXPECT_EQ(std::string::npos, text.find("Summary data stays unsent after marking."))
                << text.substr(0, 4000);
        }
        // Mended, its rows go too, once.
        LogCapture log(1);
        SqlInProcess(unreadable_, {"DROP TABLE measurement_log", "ALTER TABLE kept RENAME TO measurement_log"});
        files_[FileName(Day(-1))] = unreadableRows_;
        for (int round = 0; round < 2 && !::testing::Test::HasFailure(); ++round)
            Send(100);
        EXPECT_TRUE(log.Contains("GetOldestSummaryDataNotSent reads the file again. [" + unreadable_ + "]"))
            << log.Text().substr(0, 4000);
        CheckEnd();
    }

    // Checks one request against the model, then takes it when the cloud
    // answered success.
    void Exchanged(const std::vector<Record>& records, bool success)
    {
        ++requests_;
        EXPECT_GE(batch_, records.size()) << "request " << requests_;
        std::set<std::string> keys;
        std::tuple<std::string, std::string> newest;
        for (const Record& record : records) {
            EXPECT_TRUE(record.sc.size() == 2 && record.sc >= "01" && record.sc <= "05") << "sc " << record.sc;
            EXPECT_TRUE(keys.insert(record.Key()).second) << "twice in one request: " << record.Key();
            EXPECT_FALSE(FindUnsent(record).empty()) << "no unsent row with a value: " << record.Version();
            newest = std::max(newest, std::make_tuple(record.time, record.commonId));
        }
        // Oldest first, and full while rows are left: every unsent row with a
        // value that stayed out is newer than the request's newest, unless
        // its key is in the request (another file's row of that key).
        for (const auto& file : files_) {
            for (const auto& entry : file.second) {
                if (entry.second.sent || !entry.second.hasValue || entry.second.odd ||
                    keys.count(entry.first) != 0)
                    continue;
                const std::string time = entry.first.substr(entry.first.find('|') + 1);
                const std::string id = entry.first.substr(0, entry.first.find('|'));
                EXPECT_TRUE(records.size() == batch_ && std::make_tuple(time, id) > newest)
                    << "left out: " << entry.first << " in " << file.first << ", request " << requests_ << " of "
                    << records.size();
            }
        }
        if (!success)
            return;
        for (const Record& record : records) {
            const std::vector<Row*> rows = FindUnsent(record);
            if (rows.size() == 1)
                rows.front()->sent = true;
            ++taken_[record.Version()];
        }
    }

    // Between the exchange and the marking: one row of the request
    // rewritten in place (its rowid kept, a new value), or its file
    // vacuumed.
    void InFlight(const std::vector<Record>& records)
    {
        if (calm_ || records.empty() || Pick(5) != 0)
            return;
        const Record& record = records[static_cast<std::size_t>(Pick(static_cast<int>(records.size())))];
        for (auto& file : files_) {
            const auto found = file.second.find(record.Key());
            if (found == file.second.end() || !found->second.hasValue || found->second.fs != record.fs ||
                found->second.value != record.value)
                continue;
            if (Pick(2) == 0) {
                Vacuum(directory_ + "/" + file.first);
            } else {
                Rewrite(file.first, found->first, found->second);
            }
            return;
        }
    }

    WatchedController& Controller() { return controller_; }

private:
    int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }

    TimeStamp Day(int index) const { return *TimeStamp::GetDayStart(today_, index - 4); }
    TimeStamp Period(int day, int period) const
    {
        return TimeStamp(Day(day).GetTimestamp() + period * 5LL * 60 * Poco::Timestamp::resolution());
    }
    std::string FileName(const TimeStamp& time) const { return "measurement_log_" + time.Format("%Y%m%d") + ".db"; }
    static std::string Key(const std::string& item, const TimeStamp& time)
    {
        return "010101" + item + "|" + time.ToDateTimeString();
    }
    std::string Sql(const std::string& item, const TimeStamp& time, const Row& row) const
    {
        return "INSERT OR REPLACE INTO measurement_log VALUES ('010101" + item + "', '" + time.ToDateTimeString() +
               "', '0101', '01', '" + item + "', " + (row.hasValue ? std::to_string(row.value) : "NULL") + ", 2, " +
               std::to_string(row.fs) + ", 1, " + (row.sent ? "1" : "0") + ")";
    }
    Row Fresh(int fs)
    {
        Row row;
        row.fs = fs;
        row.value = ++version_;
        return row;
    }

    std::vector<Row*> FindUnsent(const Record& record)
    {
        std::vector<Row*> rows;
        for (auto& file : files_) {
            const auto found = file.second.find(record.Key());
            if (found != file.second.end() && !found->second.sent && found->second.hasValue &&
                !found->second.odd && found->second.fs == record.fs && found->second.value == record.value)
                rows.push_back(&found->second);
        }
        return rows;
    }

    // New rows and replacements (of rows sent already or not), each into the
    // file of its day.
    void WriteThroughStore()
    {
        SummaryDatabase* store = SummaryDatabase::GetInstance();
        const int day = Pick(kDays);
        const int first = Pick(288);
        const int count = 1 + Pick(12);
        for (int period = first; period < std::min(288, first + count); ++period) {
            const std::string item = kItems[Pick(3)];
            const TimeStamp time = Period(day, period);
            const Row row = Fresh(Pick(2) == 0 ? 0 : 3);
            ASSERT_TRUE(store->AddCacheLogData(time, "0101", "01", item, 2, row.fs, 1, static_cast<double>(row.value)));
            // The store replaces a row only by one that holds more of its
            // period: a row without a value or a placeholder, or a counter
            // row by a larger one.
            FileRows& rows = files_[FileName(time)];
            const auto stored = rows.find(Key(item, time));
            if (stored == rows.end() || !stored->second.hasValue ||
                (stored->second.fs == 0 && stored->second.value == 0) ||
                (item[2] == '4' && stored->second.fs == row.fs && row.value > stored->second.value))
                rows[Key(item, time)] = row;
        }
        store->EndSummary(TimeStamp(), true);
        ASSERT_EQ(0u, store->GetCacheCount());
    }

    // A new value in place (UPDATE keeps the rowid); the row is unsent again.
    void Rewrite(const std::string& file, const std::string& key, Row& row)
    {
        row.value = ++version_;
        row.sent = false;
        const std::string id = key.substr(0, key.find('|'));
        const std::string time = key.substr(key.find('|') + 1);
        SqlInProcess(directory_ + "/" + file, {"UPDATE measurement_log SET value = " + std::to_string(row.value) +
                                               ", sent = 0 WHERE commonId = '" + id + "' AND time = '" + time + "'"});
    }

    // An unsent row with a value, rewritten in place between sends.
    void RewriteUnsent()
    {
        std::vector<std::pair<std::string, std::string>> unsent;
        for (const auto& file : files_) {
            for (const auto& entry : file.second) {
                if (!entry.second.sent && entry.second.hasValue && !entry.second.odd)
                    unsent.emplace_back(file.first, entry.first);
            }
        }
        if (unsent.empty())
            return;
        const auto& chosen = unsent[static_cast<std::size_t>(Pick(static_cast<int>(unsent.size())))];
        Rewrite(chosen.first, chosen.second, files_[chosen.first][chosen.second]);
    }

    // A row whose fields do not fit the record, as an older file or a hand
    // restore may hold, into its day's file: a time with a blank before or
    // after it, or an hour 24; an fs beyond 32 bits; a scale that is no
    // period code. One of a stored time replaces the row of its key.
    void WriteOddRow()
    {
        const int day = Pick(kDays);
        const TimeStamp time = Period(day, Pick(288));
        std::string text = time.ToDateTimeString();
        std::string scale = "2";
        std::string fs = "3";
        switch (Pick(8)) {
        case 0: text += " "; break;
        case 1: text = " " + text; break;
        case 2: text = text.substr(0, 11) + "24:00:00"; break;
        case 3: fs = "2147483648"; break;
        case 4: fs = "1099511627779"; break;
        case 5: scale = "0"; break;
        case 6: scale = "-2"; break;
        default: scale = "4294967298"; break;
        }
        const std::string item = kItems[Pick(3)];
        Row row = Fresh(3);
        row.odd = true;
        const std::string file = FileName(time);
        files_[file]["010101" + item + "|" + text] = row;
        SqlInProcess(directory_ + "/" + file,
                     {kTable, "INSERT OR REPLACE INTO measurement_log VALUES ('010101" + item + "', '" + text +
                                  "', '0101', '01', '" + item + "', " + std::to_string(row.value) + ", " + scale +
                                  ", " + fs + ", 1, 0)"});
    }

    // A day file, a day before the others, whose table the unsent read cannot
    // run on: the logger's rows, unsent, in a table lacking a column, or
    // moved aside for another table.
    void MakeUnreadableFile()
    {
        // In place: the store may hold the file of an earlier history open.
        unreadable_ = directory_ + "/" + FileName(Day(-1));
        unreadableRows_.clear();
        std::vector<std::string> sql = {"DROP TABLE IF EXISTS measurement_log", "DROP TABLE IF EXISTS kept", kTable};
        for (int period = 0; period < 10; ++period) {
            const Row row = Fresh(3);
            unreadableRows_[Key(kItems[0], Period(-1, period))] = row;
            sql.push_back(Sql(kItems[0], Period(-1, period), row));
        }
        sql.push_back("ALTER TABLE measurement_log RENAME TO kept");
        sql.push_back(Pick(2) == 0 ? "CREATE TABLE measurement_log AS SELECT commonId, time, physicalId, branchNo, "
                                     "valueId, value, fs, deviceId, sent FROM kept"
                                   : "CREATE TABLE measurement_log (other INTEGER)");
        SqlInProcess(unreadable_, sql);
    }

    // A block of one item's rows without a value, up to three batches long.
    void WriteWithoutValue()
    {
        const int day = Pick(kDays);
        const int first = Pick(288);
        const int count = 1 + Pick(static_cast<int>(3 * batch_));
        const std::string item = kItems[Pick(3)];
        std::vector<std::string> sql = {kTable};
        std::string file;
        for (int period = first; period < std::min(288, first + count); ++period) {
            const TimeStamp time = Period(day, period);
            Row row;
            row.hasValue = false;
            file = FileName(time);
            files_[file][Key(item, time)] = row;
            sql.push_back(Sql(item, time, row));
        }
        SqlInProcess(directory_ + "/" + file, sql);
    }

    // The last period of a day unsent in the next day's file, its key a sent
    // placeholder in its own.
    void KeepInNextDayFile()
    {
        const int day = Pick(kDays - 1);
        const std::string item = kItems[Pick(3)];
        const TimeStamp last = Period(day, 287);
        Row placeholder = Fresh(0);
        placeholder.value = 0;
        placeholder.sent = true;
        const Row row = Fresh(3);
        files_[FileName(last)][Key(item, last)] = placeholder;
        const std::string next = FileName(Day(day + 1));
        files_[next][Key(item, last)] = row;
        SqlInProcess(directory_ + "/" + FileName(last), {kTable, Sql(item, last, placeholder)});
        SqlInProcess(directory_ + "/" + next, {kTable, Sql(item, last, row)});
    }

    // What the store leaves of a day file replaced while open: a copy of its
    // rows beside it, some unsent.
    void MakeReplacedCopy()
    {
        const int day = Pick(kDays);
        const std::string name =
            FileName(Day(day)) + ".replaced-" + TimeStamp().ToCompactString() + "-" + std::to_string(++copies_);
        std::vector<std::string> sql = {kTable};
        const int first = Pick(280);
        for (int period = first; period < first + 1 + Pick(8); ++period) {
            const std::string item = kItems[Pick(3)];
            const TimeStamp time = Period(day, period);
            Row row = Fresh(3);
            row.sent = Pick(3) == 0;
            files_[name][Key(item, time)] = row;
            sql.push_back(Sql(item, time, row));
        }
        SqlInProcess(directory_ + "/" + name, sql);
    }

    // The send window after a clock step of one, three or 26 hours either
    // way.
    void StepClock()
    {
        const int hours = std::vector<int>{1, 3, 26}[Pick(3)] * (Pick(2) == 0 ? -1 : 1);
        controller_.SetLastSendTime(MinutesFromNow(hours * 60));
    }

    // 0-14: the cloud refuses; 15-29: the request is cut before it.
    void Send(int fault)
    {
        if (fault < 15)
            cloud_.SetRule("ReceiveLog", CloudRule(Action::Failure));
        controller_.cut = fault >= 15 && fault < 30;
        controller_.SendSummaryLog();
        controller_.cut = false;
        cloud_.ClearRules();
    }

    void CheckEnd()
    {
        // Every row with a value went, once per version; none without one,
        // nor any whose time is not in the stored form.
        for (const auto& file : files_) {
            for (const auto& entry : file.second) {
                if (!entry.second.hasValue || entry.second.odd)
                    continue;
                EXPECT_TRUE(entry.second.sent) << "never sent: " << entry.first << " in " << file.first;
            }
        }
        for (const auto& version : taken_)
            EXPECT_EQ(1, version.second) << "taken more than once: " << version.first;
        // The files hold what the model holds, all of it marked: every mark
        // was a row the cloud took, or one without a value or a stored time.
        for (const auto& file : files_) {
            std::vector<std::string> expected;
            for (const auto& entry : file.second)
                expected.push_back(entry.first + "|" +
                                   (entry.second.hasValue ? std::to_string(entry.second.value) : "") + "|1");
            EXPECT_EQ(expected, TextColumn(directory_ + "/" + file.first,
                                           "SELECT commonId || '|' || time || '|' || IFNULL(CAST(value AS INTEGER), "
                                           "'') || '|' || sent FROM measurement_log ORDER BY commonId, time"))
                << file.first;
        }
    }

    FakeCloud& cloud_;
    std::mt19937 random_;
    TimeStamp today_;
    std::string directory_;
    std::size_t batch_ = 0;
    WatchedController controller_;
    std::map<std::string, FileRows> files_;
    std::map<std::string, int> taken_;
    long long version_ = 0;
    int copies_ = 0;
    int requests_ = 0;
    std::string unreadable_;
    FileRows unreadableRows_;
    // No rows change in flight.
    bool calm_ = false;
};

SendRequestResultPtr WatchedController::Exchange(ServerSendCommandRequest::Ptr request)
{
    const std::vector<Record> records = ParseRecords(request->GetRequestXml());
    if (cut) {
        history->Exchanged(records, false);
        return nullptr;
    }
    SendRequestResultPtr result = SendSummaryLogController::Exchange(std::move(request));
    history->Exchanged(records, result && result->IsSuccess());
    history->InFlight(records);
    return result;
}

class SummaryUploadPropertyTest : public SummarySendSuite
{
};

TEST_F(SummaryUploadPropertyTest, EveryRowWithAValueReachesTheCloudOnceOldestFirstInBoundedRequests)
{
    const char* fixed = std::getenv("TARN_PROPERTY_SEED");
    const std::uint32_t first = fixed != nullptr ? static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10))
                                                 : static_cast<std::uint32_t>(std::random_device()());
    const int histories = fixed != nullptr ? 1 : 6;
    for (int i = 0; i < histories && !HasFailure(); ++i) {
        const std::uint32_t seed = first + static_cast<std::uint32_t>(i);
        SCOPED_TRACE("history seed " + std::to_string(seed) + " (TARN_PROPERTY_SEED=" + std::to_string(seed) +
                     " replays it)");
        EmptyStores();
        History history(*cloud_, seed);
        history.Run(30);
        if (HasFailure())
            std::printf("failing history seed %u\n", seed);
    }
    LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingUnsentDataMaxCount, "5000");
}

} // namespace
} // namespace test
} // namespace tarn
