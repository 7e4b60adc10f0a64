/*
 * Keeps the latest value of each device property in one SQLite table, replacing the row at each
 * write. The settings built here fix the table layout and failure handling of the connection,
 * which is opened by the first insert that finds it closed. An insert that fails may be tried once
 * more, if the connection agrees to it.
 */
#include "database/echonet_device_log_database.h"

#include "app/runtime/singleton.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "log/logger_log.h"

#include <Poco/Data/Statement.h>

namespace tarn {
namespace {

using namespace Poco::Data::Keywords;

StoreConnection::Settings MakeSettings()
{
    StoreConnection::Settings settings;
    settings.tag = EchonetDeviceLogDatabase::kTag;
    settings.table = kTableEchonetDeviceLog;
    // The second list leaves out value and time: a key with either in it would let a changed
    // reading add a row instead of replacing the last one.
    settings.columns = StoreConnection::TableColumns(
        {
            {kColEchonetLogClassCode, "VARCHAR(4)"},
            {kColEchonetLogManufactureCode, "VARCHAR(8)"},
            {kColEchonetLogSerialNumber, "VARCHAR(26)"},
            {kColEchonetLogEpc, "VARCHAR(4)"},
            {kColEchonetLogValue, "VARCHAR(452)"},
            {kColEchonetLogTime, "VARCHAR(19)"},
        },
        {kColEchonetLogClassCode, kColEchonetLogManufactureCode, kColEchonetLogSerialNumber, kColEchonetLogEpc});
    settings.reuse = StoreConnection::Reuse::AnyPath;
    // Every row is replaced at the next read and nothing reads it back: a
    // sync per property would only wear the card.
    settings.synchronous = "NORMAL";
    settings.level = StoreConnection::Level::Error;
    settings.openFailureMessage = "InitDataBaseFile error. ";
    // Each write that the file does not take is told.
    settings.oneLinePerEpisode = false;
    return settings;
}

} // namespace

// The constructor reads this through MakeSettings, so the instance must not be requested before
// the static strings are initialised.
const std::string EchonetDeviceLogDatabase::kTag = "EchonetDeviceLogDatabase";

EchonetDeviceLogDatabase* EchonetDeviceLogDatabase::GetInstance()
{
    return SingletonHolder<EchonetDeviceLogDatabase>::Get();
}

EchonetDeviceLogDatabase::EchonetDeviceLogDatabase() : connection_(MakeSettings()) {}

EchonetDeviceLogDatabase::~EchonetDeviceLogDatabase() = default;

std::string EchonetDeviceLogDatabase::GetDatabaseFilePath()
{
    return FileUtil::GetInstance()->GetEchonetDeviceLogDirectory() + "/" + kTableEchonetDeviceLog + ".db";
}

bool EchonetDeviceLogDatabase::InsertData(const EchonetDeviceLogData& data)
{
    // No columns are named, so the values bound below must follow the column order given in
    // MakeSettings.
    static const std::string kInsert =
        "INSERT OR REPLACE INTO " + kTableEchonetDeviceLog + " VALUES (?, ?, ?, ?, ?, ?)";
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A failed open ends the call at once; the second attempt is only for a write that threw.
        if (!connection_.IsOpen() && !connection_.Open(GetDatabaseFilePath())) {
            LoggerLog::Error(kTag, "Database Open error.");
            return false;
        }
        // Copied before the write, so the handler still has the path this attempt used.
        std::string path = connection_.GetPath();
        try {
            // The texts come from the devices: bound, never part of the SQL.
            Poco::Data::Statement insert(connection_.GetSession());
            // useRef binds the fields by reference, so data must stay unchanged until execute()
            // returns.
            insert << kInsert, useRef(data.classCode), useRef(data.manufactureCode), useRef(data.serialNumber),
                useRef(data.epc), useRef(data.value), useRef(data.time);
            return insert.execute() > 0;
        } catch (const std::exception& e) {
            connection_.ReportFailure("InsertData error. [" + StoreConnection::ExceptionText(e) + "]");
            // The attempt number is tested first, so no retry is prepared after the second
            // failure. On a retry the loop checks the connection again and reopens it if it was
            // closed.
            if (attempt == 0 && connection_.PrepareRetry(path, e))
                continue;
            return false;
        }
    }
    return false;
}

} // namespace tarn
