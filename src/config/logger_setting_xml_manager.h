#pragma once

#include "config/logger_setting_display_view.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarn {

template <typename T>
class SingletonHolder;

// Keys of "LoggerSetting.xml".
inline const std::string kLoggerSettingApiRetryCount = "ApiRetryCount";
inline const std::string kLoggerSettingApiRetryInterval = "ApiRetryInterval";
inline const std::string kLoggerSettingSummaryDataRetentionCycle = "SummaryDataRetentionCycle";
inline const std::string kLoggerSettingSutatusLogRetentionCycle = "SutatusLogRetentionCycle";
inline const std::string kLoggerSettingLogLevel = "LogLevel";
inline const std::string kLoggerSettingLoggerLogMaxRollIndex = "LoggerLogMaxRollIndex";
inline const std::string kLoggerSettingEnableRawDataLog = "EnableRawDataLog";
inline const std::string kLoggerSettingRawDataLogMaxRollIndex = "RawDataLogMaxRollIndex";
inline const std::string kLoggerSettingDeviceSerialPrefix = "DeviceSerialPrefix";
inline const std::string kLoggerSettingAfterSummaryCloudSendInterval = "AfterSummaryCloudSendInterval";
inline const std::string kLoggerSettingSdcardPath = "SdcardPath";
inline const std::string kLoggerSettingDisableTimeoutError = "DisableTimeoutError";
inline const std::string kLoggerSettingCloudAccessTimeout = "CloudAccessTimeout";
inline const std::string kLoggerSettingMWChannelCloseTimeout = "MWChannelCloseTimeout";
inline const std::string kLoggerSettingUnsentDataMaxCount = "UnsentDataMaxCount";
inline const std::string kLoggerSettingSyncDeviceSettingXmlWaitTime = "SyncDeviceSettingXmlWaitTime";
inline const std::string kLoggerSettingEnableInfoLog = "EnableInfoLog";
inline const std::string kLoggerSettingInfoLogMaxRollIndex = "InfoLogMaxRollIndex";
inline const std::string kLoggerSettingWatchdogFileUpdateInterval = "WatchdogFileUpdateInterval";
inline const std::string kLoggerSettingOutputControlHistoryRetensionCycle = "OutputControlHistoryRetensionCycle";
inline const std::string kLoggerSettingOvgrRprHistoryRetensionCycle = "OvgrRprHistoryRetensionCycle";
inline const std::string kLoggerSettingOVGRInputContactNumber = "OVGRInputContactNumber";
inline const std::string kLoggerSettingRPRInputContactNumber = "RPRInputContactNumber";
inline const std::string kLoggerSettingUPRInputContactNumber = "UPRInputContactNumber";
inline const std::string kLoggerSettingSelfConsumptionPcsRateResetInterval = "SelfConsumptionPcsRateResetInterval";
inline const std::string kLoggerSettingTarnwickWatchdogFilePath = "TarnwickWatchdogFilePath";
inline const std::string kLoggerSettingFirstLoadSystemSettingXmlPath = "FirstLoadSystemSettingXmlPath";
inline const std::string kLoggerSettingLoggerBootStatusFilePath = "LoggerBootStatusFilePath";
inline const std::string kLoggerSettingSFTPServerURL = "SFTPServerURL";
inline const std::string kLoggerSettingSFTPUserName = "SFTPUserName";
inline const std::string kLoggerSettingSFTPPass = "SFTPPass";
inline const std::string kLoggerSettingSFTPOperationScriptPath = "SFTPOperationScriptPath";
inline const std::string kLoggerSettingSummaryCloudSendInterval = "SummaryCloudSendInterval";
inline const std::string kLoggerSettingSummaryDBWriteInterval = "SummaryDBWriteInterval";
inline const std::string kLoggerSettingComSocketPath = "ComSocketPath";
inline const std::string kLoggerSettingPackageListFilePath = "PackageListFilePath";
inline const std::string kLoggerSettingEnableLogBufferedIO = "EnableLogBufferedIO";
inline const std::string kLoggerSettingLoggerLogMaxFileSize = "LoggerLogMaxFileSize";
inline const std::string kLoggerSettingInfoLogMaxFileSize = "InfoLogMaxFileSize";
inline const std::string kLoggerSettingRawDataLogMaxFileSize = "RawDataLogMaxFileSize";
inline const std::string kLoggerSettingErrorRateLogMaxFileSize = "ErrorRateLogMaxFileSize";
inline const std::string kLoggerSettingLoggerComLogMaxFileSize = "LoggerComLogMaxFileSize";
inline const std::string kLoggerSettingErrorRateLogMaxRollIndex = "ErrorRateLogMaxRollIndex";
inline const std::string kLoggerSettingPostCloudCooperationScriptPath = "PostCloudCooperationScriptPath";
inline const std::string kLoggerSettingFirstUpdateSFTPDeviceXmlPath = "FirstUpdateSFTPDeviceXmlPath";
inline const std::string kLoggerSettingIsUpdateFailedFilePath = "IsUpdateFailedFilePath";
inline const std::string kLoggerSettingLoggerLogMaxBufferedSize = "LoggerLogMaxBufferedSize";
inline const std::string kLoggerSettingTarnwickComWatchdogFilePath = "TarnwickComWatchdogFilePath";
inline const std::string kLoggerSettingLoggerComLogMaxRollIndex = "LoggerComLogMaxRollIndex";

// The logger settings: one table from key to value text, filled with the
// built-in defaults and overlaid with "LoggerSetting.xml" of the settings
// folder. A missing file is written from the defaults; a value that fails
// its load check is replaced by the default in memory. A file in force that
// cannot be read is moved aside to a name of its own before anything is
// saved, so the defaults never replace it. All access is
// serialised by one lock, which is never held while a system error is
// reported or the file is written. No operation throws.
//
// The file holds the SFTP password: it is written readable by the owner only
// and the password is never logged and is masked in listings.
class LoggerSettingXmlManager
{
public:
    using Entry = std::pair<std::string, std::string>;

    static const std::string kTag;          // "LoggerSettingXmlManager"
    static const std::string kRootName;     // "LoggerSetting"
    static const std::string kMaskedValue;  // shown instead of the password
    // What keys without a built-in default may add through SetValue: at most
    // this many such keys, each value at most this many bytes.
    static constexpr std::size_t kMaxUnknownKeys = 64;
    static constexpr std::size_t kMaxUnknownValueLength = 1024;
    // The suffix of a file kept aside, before its time stamp.
    static const std::string kKeptAsideInfix; // ".unreadable-"

    static LoggerSettingXmlManager* GetInstance();
    virtual ~LoggerSettingXmlManager();

    LoggerSettingXmlManager(const LoggerSettingXmlManager&) = delete;
    LoggerSettingXmlManager& operator=(const LoggerSettingXmlManager&) = delete;

    // Every built-in default into the table, overwriting what is there.
    void SetDefaults();
    // Reads the standard file; a missing file is written from the table.
    void Load();
    // Reads the given file; when it is missing the table is saved to the
    // standard path and nothing is read.
    void LoadFrom(const std::string& path);
    // Writes the whole table to the standard path (the settings folder is
    // created first); true when written.
    bool Save();

    // A copy of the value; empty for an absent key.
    std::string GetString(const std::string& key);
    // The value as an integer (automatic base), or the default when it is
    // empty or does not parse.
    int GetInt(const std::string& key, int defaultValue);
    // Sets any key without a range check and saves. False, changing nothing,
    // for an empty key or value, for a key without a default beyond the
    // bounds above, and for a value that would make the file larger than its
    // loader reads; otherwise whether the save succeeded (the table keeps the
    // new value either way).
    bool SetValue(const std::string& key, const std::string& value);
    // The load check of one key: an out-of-range or unparsable value of a
    // checked key goes back to its default, with a Debug line; a log-file
    // size ("500KB") that is not a size goes back with a Warn line.
    void Validate(const std::string& key);

    // True for a key with a built-in default.
    static bool IsKnownKey(const std::string& key);
    // True when the value would survive the key's load check unchanged:
    // false for an unknown key and for an empty value.
    static bool PassesLoadCheck(const std::string& key, const std::string& value);

    // Every pair sorted by key, the password masked: for display. Built
    // once after each change of the table; the view stays as it was taken.
    LoggerSettingDisplayView GetDisplayEntries();

    // Typed getters, each with the key's built-in default as fall-back.
    int GetApiRetryCount();
    int GetApiRetryInterval();
    int GetSummaryDataRetentionCycle();
    int GetSutatusLogRetentionCycle();
    int GetLogLevel();
    int GetLoggerLogMaxRollIndex();
    int GetEnableRawDataLog();
    int GetRawDataLogMaxRollIndex();
    std::string GetDeviceSerialPrefix();
    // Milliseconds.
    int GetAfterSummaryCloudSendInterval();
    std::string GetSdcardPath();
    bool GetDisableTimeoutError();
    int GetCloudAccessTimeout();
    int GetMWChannelCloseTimeout();
    int GetUnsentDataMaxCount();
    int GetSyncDeviceSettingXmlWaitTime();
    bool GetEnableInfoLog();
    int GetInfoLogMaxRollIndex();
    int GetWatchdogFileUpdateInterval();
    int GetOutputControlHistoryRetensionCycle();
    int GetOvgrRprHistoryRetensionCycle();
    int GetOVGRInputContactNumber();
    int GetRPRInputContactNumber();
    int GetUPRInputContactNumber();
    int GetSelfConsumptionPcsRateResetInterval();
    std::string GetTarnwickWatchdogFilePath();
    std::string GetFirstLoadSystemSettingXmlPath();
    std::string GetLoggerBootStatusFilePath();
    std::string GetSFTPServerURL();
    std::string GetSFTPUserName();
    std::string GetSFTPPass();
    std::string GetSFTPOperationScriptPath();
    int GetSummaryCloudSendInterval();
    int GetSummaryDBWriteInterval();
    std::string GetComSocketPath();
    std::string GetPackageListFilePath();
    bool GetEnableLogBufferedIO();
    std::string GetLoggerLogMaxFileSize();
    std::string GetInfoLogMaxFileSize();
    std::string GetRawDataLogMaxFileSize();
    std::string GetErrorRateLogMaxFileSize();
    int GetErrorRateLogMaxRollIndex();
    std::string GetPostCloudCooperationScriptPath();
    std::string GetFirstUpdateSFTPDeviceXmlPath();
    std::string GetIsUpdateFailedFilePath();
    int GetLoggerLogMaxBufferedSize();

protected:
    // Defaults, then the file. The system uses GetInstance; tests build
    // their own objects over the same file.
    LoggerSettingXmlManager();
    // Writes the missing file or reports the broken one, found while
    // constructing. Runs after construction so that a report that comes back
    // into this singleton finds it built.
    void FinishStart();

private:
    friend class SingletonHolder<LoggerSettingXmlManager>;

    enum class LoadResult { Loaded, Missing, Broken };
    enum class StartWork { None, SaveMissingFile, ReportBrokenFile };

    LoadResult ReadFile(const std::string& path);
    // Moves the unreadable file in force to a name of its own, with one Error
    // line; when that fails, saves are refused for the rest of the run.
    void KeepAside(const std::string& path);
    // Whether the table with key set to value stays within the bounds, with
    // a Warn line when not; mutex_ held.
    bool FitsLocked(const std::string& key, const std::string& value) const;
    int GetIntOr(const std::string& key, int defaultValue, int low, int high);
    // Validate with mutex_ held.
    void ValidateLocked(const std::string& key);

    std::mutex mutex_;
    // Serialises writes of the file; never taken while mutex_ is held.
    std::mutex saveMutex_;
    std::unordered_map<std::string, std::string> table_;
    // The display view of table_, rebuilt at the first read after a change.
    LoggerSettingDisplayView display_;
    bool displayStale_ = true;
    std::atomic<StartWork> pendingStart_{StartWork::None};
    // Set when an unreadable file could not be moved aside.
    std::atomic<bool> savesRefused_{false};
};

} // namespace tarn
