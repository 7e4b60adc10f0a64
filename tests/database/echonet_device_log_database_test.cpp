/*
 * Checks how the ECHONET device log store creates its SQLite file, replaces rows and recovers from
 * failures. Each test starts without the store's folder, writes through a store of its own and
 * then reads the file back with a separate query, so the result does not rest on the store's own
 * reads. Where the number or the settings of connections matter, a hook on session openings is set
 * up before the first write, since that write is what opens the file.
 */
#include "database/echonet_device_log_database.h"

#include "database/database_test_support.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <string>

namespace tarn {
namespace test {
namespace {

using namespace Poco::Data::Keywords;

// The public constructor lets each test build its own store, so no connection or failure state
// carries over from one test to the next.
class FreshEchonetDeviceLog : public EchonetDeviceLogDatabase
{
public:
    FreshEchonetDeviceLog() = default;
};

// Class and manufacturer codes are fixed, so of the four primary key columns only serial and epc
// can make two rows distinct.
EchonetDeviceLogData Property(const std::string& serial, const std::string& epc, const std::string& value,
                              const std::string& time = "20240105100000")
{
    return EchonetDeviceLogData{"0x7d", "0x000106", serial, epc, value, time};
}

class EchonetDeviceLogDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removed here as well as in TearDown, because a run that was aborted may have left the
        // folder behind and the first test expects none.
        directory_ = FileUtil::GetInstance()->GetDatabaseDirectory() + "/EchonetDeviceLog";
        RemoveFile(directory_);
        file_ = directory_ + "/read_echonet_device_log.db";
    }
    void TearDown() override { RemoveFile(directory_); }

    std::string directory_;
    std::string file_;
};

TEST_F(EchonetDeviceLogDatabaseTest, CreatingTheStoreTouchesNoFile)
{
    FreshEchonetDeviceLog store;
    EXPECT_FALSE(FileUtil::Exists(directory_));
}

TEST_F(EchonetDeviceLogDatabaseTest, TheFirstWriteCreatesFolderFileAndTable)
{
    FreshEchonetDeviceLog store;
    OpenHook openings;
    EXPECT_TRUE(store.InsertData(Property("S1", "0xe0", "0x0001")));
    EXPECT_EQ("CREATE TABLE read_echonet_device_log (classCode VARCHAR(4), manufactureCode VARCHAR(8), "
              "serialNumber VARCHAR(26), epc VARCHAR(4), value VARCHAR(452), time VARCHAR(19), "
              "PRIMARY KEY( classCode, manufactureCode, serialNumber, epc) );",
              Sqlite(file_, ".schema read_echonet_device_log"));
    EXPECT_EQ("0x7d|0x000106|S1|0xe0|0x0001|20240105100000", Sqlite(file_, "SELECT * FROM read_echonet_device_log"));
    // WAL would be recorded in the file and show up in this separate connection.
    EXPECT_EQ("delete", Sqlite(file_, "PRAGMA journal_mode"));
    int synchronous = 0;
    // The synchronous setting belongs to a connection and is not stored in the file, so it has to
    // be asked on the store's own session.
    openings.Last() << "PRAGMA synchronous", into(synchronous), now;
    EXPECT_EQ(1, synchronous); // NORMAL
}

TEST_F(EchonetDeviceLogDatabaseTest, OneRowPerDeviceAndPropertyHoldsTheLastRead)
{
    FreshEchonetDeviceLog store;
    OpenHook openings;
    // Five writes leave four rows: the second has the key of the first and replaces its value and
    // time. The last one carries quotes and SQL, which must come back as plain text.
    const EchonetDeviceLogData writes[] = {
        Property("S1", "0xe0", "0x0001", "20240105100000"),
        Property("S1", "0xe0", "0x0002", "20240105100500"), // the same property read again
        Property("S2", "0xe0", "0x0003"),                   // another serial
        Property("S1", "0xe2", "0x0004"),                   // another property
        Property("S'3", "0xe0", "0x'); DROP TABLE read_echonet_device_log; --"),
    };
    for (size_t i = 0; i < sizeof(writes) / sizeof(writes[0]); ++i)
        EXPECT_TRUE(store.InsertData(writes[i])) << "write " << i;
    // S'3 sorts first because the apostrophe (0x27) is below the digit 1 (0x31).
    EXPECT_EQ("S'3|0xe0|0x'); DROP TABLE read_echonet_device_log; --|20240105100000\n"
              "S1|0xe0|0x0002|20240105100500\n"
              "S1|0xe2|0x0004|20240105100000\n"
              "S2|0xe0|0x0003|20240105100000",
              Sqlite(file_, "SELECT serialNumber, epc, value, time FROM read_echonet_device_log "
                            "ORDER BY serialNumber, epc"));
    // One connection for the run.
    EXPECT_EQ(1, openings.Count());
}

TEST_F(EchonetDeviceLogDatabaseTest, AFileThatCannotBeOpenedFailsEveryWriteUntilItCan)
{
    // A folder where the file should be.
    Poco::File(file_).createDirectories();
    ScopedLoginTimeout quick(0);
    FreshEchonetDeviceLog store;
    DbReports reports;
    // The second pass shows that a failed open is tried and reported again; the capture is made
    // anew in each pass, so the first pass's lines cannot satisfy it.
    for (int i = 0; i < 2; ++i) {
        LogCapture log;
        EXPECT_FALSE(store.InsertData(Property("S1", "0xe0", "0x0001"))) << "write " << i;
        EXPECT_TRUE(log.Contains("[ERROR] EchonetDeviceLogDatabase InitDataBaseFile error. [")) << log.Text();
        EXPECT_TRUE(log.Contains("[ERROR] EchonetDeviceLogDatabase Database Open error."));
    }
    EXPECT_EQ(2, reports.Count());
    // With the folder gone the same store object must succeed, without being rebuilt.
    RemoveFile(file_);
    EXPECT_TRUE(store.InsertData(Property("S1", "0xe0", "0x0001")));
}

// A table creation that failed kept its connection, and every later write
// of the run failed on the missing table.
TEST_F(EchonetDeviceLogDatabaseTest, AFailedTableCreationIsTriedAgainAtTheNextWrite)
{
    // The hook captures this by reference, so clearing it later affects only sessions opened
    // afterwards. query_only stays set on the first connection, so the second write can succeed
    // only on a new one, hence two openings.
    bool readOnly = true;
    OpenHook openings([&](Poco::Data::Session& session) {
        if (readOnly)
            session << "PRAGMA query_only=1", now;
    });
    FreshEchonetDeviceLog store;
    EXPECT_FALSE(store.InsertData(Property("S1", "0xe0", "0x0001")));
    readOnly = false;
    EXPECT_TRUE(store.InsertData(Property("S1", "0xe0", "0x0002")));
    EXPECT_EQ(2, openings.Count());
    EXPECT_EQ("0x0002", Sqlite(file_, "SELECT value FROM read_echonet_device_log"));
}

} // namespace
} // namespace test
} // namespace tarn
