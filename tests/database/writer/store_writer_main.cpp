// A writer process for the crash tests: it commits rows in a loop and writes
// the number of each commit, once it is committed, as one line to
// descriptor 3, until it is killed.
//
//   tarn_store_writer summary <rows per commit>
//   tarn_store_writer ochistory
//   tarn_store_writer orhistory
//
// Commit i of the summary store holds the rows of item codes 100000, 100001,
// ... at 2024-01-05 00:00:00 plus i seconds; commit i of a history store is
// one row dated kHistoryBase plus i seconds.

#include "common/time_stamp.h"
#include "database/oc_history_database.h"
#include "database/or_history_database.h"
#include "database/summary_database.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>

namespace {

void Report(long commit)
{
    std::string line = std::to_string(commit) + "\n";
    if (::write(3, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::_Exit(3);
}

int RunSummary(int rows)
{
    tarn::SummaryDatabase* store = tarn::SummaryDatabase::GetInstance();
    tarn::TimeStampPtr day = tarn::TimeStamp::ParseDateTimeString("2024-01-05 00:00:00");
    for (long commit = 0; commit < 86400; ++commit) {
        tarn::TimeStamp time(day->GetTimestamp() + commit * 1000000LL);
        for (int row = 0; row < rows; ++row)
            store->AddCacheLogData(time, "0103", "01", std::to_string(100000 + row), 2, 3, 7, row + 0.5);
        store->EndSummary(time, true);
        if (store->GetCacheCount() == 0)
            Report(commit);
    }
    return 0;
}

const std::int64_t kHistoryBase = 1700000000;

int RunOCHistory()
{
    tarn::OCHistoryDatabase* store = tarn::OCHistoryDatabase::GetInstance();
    for (long commit = 0;; ++commit) {
        auto row = std::make_shared<tarn::OutputControlHistoryData>();
        row->date = kHistoryBase + commit;
        row->rate = static_cast<int>(commit % 101);
        if (store->InsertOutputControlHistory({row}))
            Report(commit);
    }
}

int RunORHistory()
{
    tarn::ORHistoryDatabase* store = tarn::ORHistoryDatabase::GetInstance();
    for (long commit = 0;; ++commit) {
        auto row = std::make_shared<tarn::OvgrRprHistoryData>();
        row->error_date = kHistoryBase + commit;
        row->error_type = 1 + static_cast<int>(commit % 3);
        if (store->InsertOvgrRprHistory({row}))
            Report(commit);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "summary") == 0)
        return RunSummary(std::atoi(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], "ochistory") == 0)
        return RunOCHistory();
    if (argc == 2 && std::strcmp(argv[1], "orhistory") == 0)
        return RunORHistory();
    return 2;
}
