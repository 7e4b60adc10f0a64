#pragma once

#include "database/database_manager.h"
#include "database/echonet_device_log_data.h"
#include "database/store_connection.h"

#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// The ECHONET device log: "read_echonet_device_log.db" in the
// EchonetDeviceLog folder, one current row per device and property. Its one
// connection is opened at the first write and kept for the run. No lock: only
// the ECHONET channel's worker thread writes.
class EchonetDeviceLogDatabase : public DatabaseManager
{
public:
    static const std::string kTag; // "EchonetDeviceLogDatabase"

    static EchonetDeviceLogDatabase* GetInstance();
    ~EchonetDeviceLogDatabase() override;

    // Writes the row, replacing the row of the same device and property.
    // False when the file does not open (logged "Database Open error."; the
    // next call tries again), when no row changed, or on a library failure.
    bool InsertData(const EchonetDeviceLogData& data);

protected:
    // The system uses GetInstance; tests build their own objects.
    EchonetDeviceLogDatabase();

private:
    friend class SingletonHolder<EchonetDeviceLogDatabase>;

    std::string GetDatabaseFilePath();

    StoreConnection connection_;
};

} // namespace tarn
