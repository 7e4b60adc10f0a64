/*
 * Keeps the logger settings as a table of texts by key, filled with built-in defaults and then
 * overlaid with the settings file. Loading replaces known values that fail their check by the
 * default; the typed getters parse the text on each call and fall back again where needed.
 * SetValue changes the table and then writes the whole of it through Save. mutex_ guards the table
 * and the display list, saveMutex_ puts writers in order and is taken first, and neither may be
 * held when calling a method that takes it. An unreadable file is moved aside before anything may
 * be written in its place.
 */
#include "config/logger_setting_xml_manager.h"

#include "app/runtime/singleton.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "common/system_error_hook.h"
#include "common/time_stamp.h"
#include "common/xml_node.h"
#include "log/log_text.h"
#include "log/logger_log.h"

#include <Poco/DOM/Node.h>
#include <Poco/Exception.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace tarn {

const std::string LoggerSettingXmlManager::kTag = "LoggerSettingXmlManager";
const std::string LoggerSettingXmlManager::kRootName = "LoggerSetting";
// The same length whatever the password is, so the list does not show how long it is.
const std::string LoggerSettingXmlManager::kMaskedValue = "********";
const std::string LoggerSettingXmlManager::kKeptAsideInfix = ".unreadable-";

namespace {

// The settings file is readable by its owner only: it holds the password.
constexpr unsigned int kFileMode = 0600;

// One row of the key table. low and high are inclusive and count only when checked is true, so
// unchecked rows carry 0, 0. The key is held by reference and must outlive the table.
struct KeyInfo
{
    const std::string& key;
    std::string defaultValue;
    bool checked;
    int low;
    int high;
};

// Every key with a built-in default and its load check, in the order of the
// key constants. Fixed box paths lie below the box root.
const std::vector<KeyInfo>& Keys()
{
    // Built on first use and constant afterwards, which lets FindKey keep pointers to the rows.
    static const std::vector<KeyInfo> keys = [] {
        // Only the defaults are placed below the box root; a path read from the settings file is
        // used as it is written there.
        auto box = [](const std::string& path) { return FileUtil::BoxPath(path); };
        return std::vector<KeyInfo>{
            {kLoggerSettingApiRetryCount, "3", true, 0, INT_MAX},
            {kLoggerSettingApiRetryInterval, "100", true, 0, INT_MAX},
            {kLoggerSettingSummaryDataRetentionCycle, "90", true, 0, INT_MAX},
            {kLoggerSettingSutatusLogRetentionCycle, "90", true, 0, INT_MAX},
            {kLoggerSettingLogLevel, "1", false, 0, 0},
            {kLoggerSettingLoggerLogMaxRollIndex, "12", true, 0, INT_MAX},
            {kLoggerSettingEnableRawDataLog, "0", false, 0, 0},
            {kLoggerSettingRawDataLogMaxRollIndex, "12", true, 0, INT_MAX},
            {kLoggerSettingAfterSummaryCloudSendInterval, "120", true, 0, 300},
            {kLoggerSettingSdcardPath, box(FileUtil::kDefaultSdcardPath), false, 0, 0},
            {kLoggerSettingDisableTimeoutError, "0", false, 0, 0},
            {kLoggerSettingCloudAccessTimeout, "20", true, 0, INT_MAX},
            {kLoggerSettingMWChannelCloseTimeout, "20000", false, 0, 0},
            {kLoggerSettingUnsentDataMaxCount, "5000", true, 0, INT_MAX},
            {kLoggerSettingSyncDeviceSettingXmlWaitTime, "30", false, 0, 0},
            {kLoggerSettingEnableInfoLog, "1", false, 0, 0},
            {kLoggerSettingInfoLogMaxRollIndex, "12", true, 0, INT_MAX},
            {kLoggerSettingWatchdogFileUpdateInterval, "30", true, 0, INT_MAX},
            {kLoggerSettingOutputControlHistoryRetensionCycle, "365", true, 0, INT_MAX},
            {kLoggerSettingOvgrRprHistoryRetensionCycle, "365", true, 0, INT_MAX},
            {kLoggerSettingOVGRInputContactNumber, "2", true, 1, 8},
            {kLoggerSettingRPRInputContactNumber, "3", true, 1, 8},
            {kLoggerSettingUPRInputContactNumber, "4", true, 1, 8},
            {kLoggerSettingSelfConsumptionPcsRateResetInterval, "60", true, 10, 600},
            {kLoggerSettingTarnwickWatchdogFilePath, box("/mnt/system/check/tkwl"), false, 0, 0},
            {kLoggerSettingFirstLoadSystemSettingXmlPath,
             box("/media/sdcard/marondehome/LoadSetting/SystemSetting.xml"), false, 0, 0},
            {kLoggerSettingLoggerBootStatusFilePath, box("/var/tmp/logger_reboot"), false, 0, 0},
            {kLoggerSettingSFTPServerURL, "192.168.100.10", false, 0, 0},
            {kLoggerSettingSFTPUserName, "tarn", false, 0, 0},
            {kLoggerSettingSFTPPass, "qova", false, 0, 0},
            {kLoggerSettingSFTPOperationScriptPath, box("/usr/local/etc/tarnscript/sftp_operation.sh"), false, 0, 0},
            {kLoggerSettingSummaryCloudSendInterval, "10", true, 0, INT_MAX},
            {kLoggerSettingSummaryDBWriteInterval, "5", true, 0, INT_MAX},
            {kLoggerSettingComSocketPath, box("/mnt/system/tkwcom/tarnwick.com"), false, 0, 0},
            {kLoggerSettingPackageListFilePath, box("/var/tmp/package_list"), false, 0, 0},
            {kLoggerSettingEnableLogBufferedIO, "1", false, 0, 0},
            {kLoggerSettingLoggerLogMaxFileSize, "500KB", false, 0, 0},
            {kLoggerSettingInfoLogMaxFileSize, "500KB", false, 0, 0},
            {kLoggerSettingRawDataLogMaxFileSize, "500KB", false, 0, 0},
            {kLoggerSettingErrorRateLogMaxFileSize, "500KB", false, 0, 0},
            {kLoggerSettingLoggerComLogMaxFileSize, "500KB", false, 0, 0},
            {kLoggerSettingErrorRateLogMaxRollIndex, "12", true, 0, INT_MAX},
            {kLoggerSettingPostCloudCooperationScriptPath, box("/usr/local/bmrscripts/device_linkage.sh"), false, 0, 0},
            {kLoggerSettingFirstUpdateSFTPDeviceXmlPath, "/firstdevicexml", false, 0, 0},
            {kLoggerSettingIsUpdateFailedFilePath, box("/var/tmp/update_failed"), false, 0, 0},
            {kLoggerSettingLoggerLogMaxBufferedSize, "4096", true, 1, INT_MAX},
            {kLoggerSettingTarnwickComWatchdogFilePath, box("/mnt/system/check/tkwc"), false, 0, 0},
            {kLoggerSettingLoggerComLogMaxRollIndex, "12", false, 0, 0},
        };
    }();
    return keys;
}

const KeyInfo* FindKey(const std::string& key)
{
    // The index points into the vector of Keys(), which never changes after it is built, so the
    // pointers stay valid. A key without a built-in default is not found and gives null.
    static const std::unordered_map<std::string, const KeyInfo*> index = [] {
        std::unordered_map<std::string, const KeyInfo*> byKey;
        for (const KeyInfo& info : Keys())
            byKey.emplace(info.key, &info);
        return byKey;
    }();
    auto found = index.find(key);
    return found != index.end() ? found->second : nullptr;
}

// The sizes at which the log files roll. The logging library reads garbage
// as 0, which rolls the file at every line and drops the older lines.
bool IsFileSizeKey(const std::string& key)
{
    return key == kLoggerSettingLoggerLogMaxFileSize || key == kLoggerSettingInfoLogMaxFileSize ||
           key == kLoggerSettingRawDataLogMaxFileSize || key == kLoggerSettingErrorRateLogMaxFileSize;
}

// A size as the logging library reads it: decimal digits, optionally
// followed by "KB", "MB" or "GB" (any case, blanks allowed around), of 1
// byte up to INT_MAX bytes. A bare "B" is refused: the library misreads it.
bool IsValidFileSize(const std::string& text)
{
    const std::string trimmed = StringUtil::Trim(text);
    std::size_t digits = 0;
    while (digits < trimmed.size() && trimmed[digits] >= '0' && trimmed[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 10)
        return false;
    // Whatever follows the digits must be a unit as a whole: "1.5MB" leaves ".5MB" and is refused,
    // while "500 kb" leaves "kb" and is taken.
    const std::string unit = StringUtil::Trim(trimmed.substr(digits));
    long long multiplier = 1;
    if (unit.empty())
        multiplier = 1;
    else if (StringUtil::ICompare(unit, "KB") == 0)
        multiplier = 1024LL;
    else if (StringUtil::ICompare(unit, "MB") == 0)
        multiplier = 1024LL * 1024;
    else if (StringUtil::ICompare(unit, "GB") == 0)
        multiplier = 1024LL * 1024 * 1024;
    else
        return false;
    const long long bytes = std::stoll(trimmed.substr(0, digits)) * multiplier;
    // "500KB" gives 500 * 1024 = 512000 and passes. "2GB" gives 2147483648, one more than INT_MAX,
    // and is refused, as is "0KB".
    return bytes >= 1 && bytes <= INT_MAX;
}

// The load check of one key on a value: a log-file size must be a size, a
// checked number must parse and lie in its range, anything else passes.
bool PassesCheck(const KeyInfo& info, const std::string& value)
{
    // This test comes first because the size keys are marked as unchecked in the table and would
    // otherwise pass with any text.
    if (IsFileSizeKey(info.key))
        return IsValidFileSize(value);
    if (!info.checked)
        return true;
    int error = 0;
    int number = StringUtil::ToInt(value, &error);
    return error == 0 && number >= info.low && number <= info.high;
}

// The bytes one entry takes in the written file, at most: the value escaped
// as the writer may escape it, both tags, the indent and the new line.
std::size_t EntrySize(const std::string& key, const std::string& value)
{
    // The 5 is for the brackets and slash of "<k>" and "</k>", the 8 for indent and new line. Key
    // "ab" with value "a&b" counts 4 + 13 + 1 + 5 + 1 = 24 bytes.
    std::size_t size = 2 * key.size() + 5 + 8;
    for (const char c : value) {
        if (c == '&')
            size += 5;
        else if (c == '<' || c == '>')
            size += 4;
        else if (c == '"' || c == '\'' || static_cast<unsigned char>(c) < 0x20)
            size += 6;
        else
            size += 1;
    }
    return size;
}

// The declaration and the root element's tags, with room to spare.
constexpr std::size_t kFileFrameSize = 256;

int DefaultInt(const std::string& key)
{
    // Reads the default from the same table as the load check, so a getter and the check cannot
    // disagree on it. A key without a row gives 0.
    const KeyInfo* info = FindKey(key);
    return info != nullptr ? StringUtil::ToInt(info->defaultValue) : 0;
}

} // namespace

LoggerSettingXmlManager* LoggerSettingXmlManager::GetInstance()
{
    // Construction may leave work behind in pendingStart_, and the first caller to get here does
    // it. The acquire load keeps later calls cheap: once the state is None they only read it.
    LoggerSettingXmlManager* instance = SingletonHolder<LoggerSettingXmlManager>::Get();
    if (instance->pendingStart_.load(std::memory_order_acquire) != StartWork::None)
        instance->FinishStart();
    return instance;
}

LoggerSettingXmlManager::LoggerSettingXmlManager()
{
    // The defaults go in first, so a missing or broken file still leaves a usable table, and so
    // does a file that names only some of the keys.
    SetDefaults();
    // Saving or reporting now could come back into this singleton before it
    // exists; FinishStart does it once construction is over.
    LoadResult result = ReadFile(FileUtil::GetInstance()->GetLoggerSettingXmlPath());
    if (result == LoadResult::Missing)
        pendingStart_.store(StartWork::SaveMissingFile, std::memory_order_release);
    else if (result == LoadResult::Broken)
        pendingStart_.store(StartWork::ReportBrokenFile, std::memory_order_release);
}

LoggerSettingXmlManager::~LoggerSettingXmlManager() = default;

void LoggerSettingXmlManager::FinishStart()
{
    // The exchange hands the work to exactly one caller. The state is None before Save or Report
    // runs, so a GetInstance call made from inside them returns at once instead of starting the
    // work again.
    StartWork pending = pendingStart_.exchange(StartWork::None, std::memory_order_acq_rel);
    if (pending == StartWork::SaveMissingFile) {
        Save();
    } else if (pending == StartWork::ReportBrokenFile) {
        // Nothing is written here after the move. The settings path stays empty until a SetValue
        // saves, or until the next load finds the file missing and saves the table.
        KeepAside(FileUtil::GetInstance()->GetLoggerSettingXmlPath());
        SystemErrorHook::Report(SystemErrorHook::Kind::FileOperation);
    }
}

void LoggerSettingXmlManager::KeepAside(const std::string& path)
{
    // The time stamp tells several kept files apart. If the name is taken, "-1" to "-99" are tried
    // in turn.
    const std::string stem = path + kKeptAsideInfix + TimeStamp().ToCompactString();
    std::string aside = stem;
    for (int n = 1; n < 100 && FileUtil::Exists(aside); ++n)
        aside = stem + "-" + std::to_string(n);
    // rename moves a link itself, and a device or an oversize file is never
    // read for it.
    int error = EEXIST;
    // rename would silently replace an existing file, so an earlier kept copy is looked for first.
    // If all the names are taken, error is still EEXIST and the code goes on to refuse saves.
    if (!FileUtil::Exists(aside)) {
        if (std::rename(path.c_str(), aside.c_str()) == 0) {
            LoggerLog::Error(kTag, "Unreadable settings file kept aside. file:[" + path + "] kept:[" + aside + "]");
            return;
        }
        error = errno;
        // Gone meanwhile: there is nothing left to write over.
        if (error == ENOENT)
            return;
    }
    // The unreadable file is still in place, and a Save would rename a new file over it. From here
    // on Save returns false, while the table goes on working in memory.
    savesRefused_.store(true);
    LoggerLog::Error(kTag, "Unreadable settings file could not be kept aside; it is not written. file:[" + path +
                               "] errno:[" + std::to_string(error) + "]");
}

void LoggerSettingXmlManager::SetDefaults()
{
    // Only the keys of the table are reset; other entries are left as they are.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const KeyInfo& info : Keys())
        table_[info.key] = info.defaultValue;
    displayStale_ = true;
}

void LoggerSettingXmlManager::Load()
{
    LoadFrom(FileUtil::GetInstance()->GetLoggerSettingXmlPath());
}

void LoggerSettingXmlManager::LoadFrom(const std::string& path)
{
    // A reload overlays the table and does not clear it: a key absent from the file keeps the
    // value it had before, not its default.
    LoadResult result = ReadFile(path);
    if (result == LoadResult::Missing) {
        // Save writes to the regular settings path, whatever path was passed in.
        Save();
    } else if (result == LoadResult::Broken) {
        // Only the regular settings file is moved aside, because only that one would be
        // overwritten by a Save. A broken file at another path stays where it is and is only
        // reported.
        if (path == FileUtil::GetInstance()->GetLoggerSettingXmlPath())
            KeepAside(path);
        SystemErrorHook::Report(SystemErrorHook::Kind::FileOperation);
    }
}

LoggerSettingXmlManager::LoadResult LoggerSettingXmlManager::ReadFile(const std::string& path)
{
    if (!FileUtil::Exists(path))
        return LoadResult::Missing;
    // Reading and parsing happen before the lock is taken, so getters do not wait for the disk.
    Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocumentFile(path);
    if (document.isNull())
        return LoadResult::Broken;
    try {
        // A well-formed document with another root element counts as broken, just like one that
        // does not parse.
        Poco::XML::Node* root = document->getNodeByPath("/" + kRootName);
        if (root == nullptr)
            return LoadResult::Broken;
        XmlNode tree(nullptr, root);
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::unique_ptr<XmlNode>& child : tree.children) {
            // Each entry is stored and then checked at once, and a failing value is replaced in
            // the table but not in the file. With 500 for
            // kLoggerSettingAfterSummaryCloudSendInterval, whose limit is 300, the table gets 120.
            // When a key occurs twice, the later element overwrites the earlier one.
            table_[child->name] = child->value;
            ValidateLocked(child->name);
        }
        displayStale_ = true;
    } catch (const Poco::Exception&) {
        return LoadResult::Broken;
    }
    return LoadResult::Loaded;
}

bool LoggerSettingXmlManager::Save()
{
    if (savesRefused_.load()) {
        LoggerLog::Warn(kTag, "Settings not saved: the unreadable settings file stays in place.");
        return false;
    }
    // Held from the copy of the table to the end of the write. Without it a slower thread could
    // put an older copy over a newer file. A SetValue that waits here still has its value written,
    // since the table is copied after the wait.
    std::lock_guard<std::mutex> saveLock(saveMutex_);
    XmlNode root(kRootName);
    {
        // Held only while copying, so getters are not blocked during the file write.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : table_) {
            auto child = std::make_unique<XmlNode>(entry.first);
            child->SetValue(entry.second);
            root.AddChild(std::move(child));
        }
    }
    FileUtil* files = FileUtil::GetInstance();
    if (!FileUtil::CreateDirectory(files->GetSettingsXmlDirectory(), true))
        return false;
    return root.WriteFile(files->GetLoggerSettingXmlPath(), kFileMode);
}

void LoggerSettingXmlManager::Validate(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ValidateLocked(key);
}

// The caller holds mutex_. The value is replaced only when the key is known and its value fails
// the check.
void LoggerSettingXmlManager::ValidateLocked(const std::string& key)
{
    if (key.empty())
        return;
    // The check below may add the key.
    displayStale_ = true;
    const KeyInfo* info = FindKey(key);
    // The null test must come first: table_[key] inserts a missing key with an empty value, which
    // must not happen for keys without a default. A known key that is inserted this way goes
    // through the check like a stored one.
    if (info == nullptr || PassesCheck(*info, table_[key]))
        return;
    // A bad size for a rolling log file can cost log lines, so it gets a warning; other keys are
    // only mentioned at Debug level.
    if (IsFileSizeKey(key))
        LoggerLog::Warn(kTag, key + " value is out of range.");
    else
        LoggerLog::Debug(kTag, key + " value is out of range.");
    table_[key] = info->defaultValue;
}

bool LoggerSettingXmlManager::IsKnownKey(const std::string& key)
{
    return FindKey(key) != nullptr;
}

bool LoggerSettingXmlManager::PassesLoadCheck(const std::string& key, const std::string& value)
{
    // Stricter than the check on load: a key without a default and an empty value are refused
    // here, though a load lets unknown keys through. It changes nothing, so a value can be tried
    // before SetValue.
    const KeyInfo* info = FindKey(key);
    return info != nullptr && !value.empty() && PassesCheck(*info, value);
}

std::string LoggerSettingXmlManager::GetString(const std::string& key)
{
    // Returns a copy made under the lock, so a later change cannot touch what the caller holds. A
    // missing key and an empty value look the same.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = table_.find(key);
    return found != table_.end() ? found->second : std::string();
}

int LoggerSettingXmlManager::GetInt(const std::string& key, int defaultValue)
{
    std::string text = GetString(key);
    // Missing, empty and unparsable texts all give defaultValue. There is no range check here;
    // GetIntOr adds it.
    if (text.empty())
        return defaultValue;
    int error = 0;
    int value = StringUtil::ToInt(text, &error);
    return error != 0 ? defaultValue : value;
}

int LoggerSettingXmlManager::GetIntOr(const std::string& key, int defaultValue, int low, int high)
{
    // The limits are inclusive, and defaultValue is returned without being tested against them.
    // This catches values that SetValue stored since the last load, because SetValue does not run
    // the load check.
    int value = GetInt(key, defaultValue);
    return (value < low || value > high) ? defaultValue : value;
}

bool LoggerSettingXmlManager::SetValue(const std::string& key, const std::string& value)
{
    if (key.empty() || value.empty())
        return false;
    {
        // The block ends before Save, which locks mutex_ itself; a std::mutex must not be locked
        // twice by one thread.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!FitsLocked(key, value))
            return false;
        table_[key] = value;
        displayStale_ = true;
    }
    // False can also mean that only the write failed. The new value is in the table by then and
    // stays in use.
    return Save();
}

// The caller holds mutex_. Adds up the file as it would be after the change, counting the new
// value in place of the old one. A table that grew past XmlNode::kMaxFileSize would still be
// written, but the next load would refuse the file as broken.
bool LoggerSettingXmlManager::FitsLocked(const std::string& key, const std::string& value) const
{
    const bool known = IsKnownKey(key);
    const bool added = table_.find(key) == table_.end();
    std::size_t unknownKeys = 0;
    std::size_t size = kFileFrameSize + EntrySize(key, value);
    for (const auto& entry : table_) {
        if (!IsKnownKey(entry.first))
            ++unknownKeys;
        if (entry.first != key)
            size += EntrySize(entry.first, entry.second);
    }
    std::string reason;
    if (!known && value.size() > kMaxUnknownValueLength)
        reason = "value too long for a key without a default";
    else if (!known && added && unknownKeys >= kMaxUnknownKeys)
        reason = "too many keys without a default";
    else if (size > XmlNode::kMaxFileSize)
        reason = "the settings file would be too large to load";
    if (reason.empty())
        return true;
    // The length is logged and not the value, which may be the password.
    LoggerLog::Warn(kTag, "Setting refused, " + reason + ". key:[" + LogText::Cut(key) + "] length:[" +
                              std::to_string(value.size()) + "]");
    return false;
}

LoggerSettingDisplayView LoggerSettingXmlManager::GetDisplayEntries()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Whatever changes table_ has to set displayStale_ under the same lock, or the old list would
    // go on being returned. Several changes in a row cost one rebuild, at the next request.
    if (displayStale_) {
        display_ = LoggerSettingDisplayView(table_, kLoggerSettingSFTPPass, kMaskedValue);
        displayStale_ = false;
    }
    return display_;
}

// Typed getters. The fall-back of each is the key's built-in default.

int LoggerSettingXmlManager::GetApiRetryCount()
{
    return GetInt(kLoggerSettingApiRetryCount, DefaultInt(kLoggerSettingApiRetryCount));
}

int LoggerSettingXmlManager::GetApiRetryInterval()
{
    return GetInt(kLoggerSettingApiRetryInterval, DefaultInt(kLoggerSettingApiRetryInterval));
}

int LoggerSettingXmlManager::GetSummaryDataRetentionCycle()
{
    return GetInt(kLoggerSettingSummaryDataRetentionCycle, DefaultInt(kLoggerSettingSummaryDataRetentionCycle));
}

int LoggerSettingXmlManager::GetSutatusLogRetentionCycle()
{
    return GetInt(kLoggerSettingSutatusLogRetentionCycle, DefaultInt(kLoggerSettingSutatusLogRetentionCycle));
}

int LoggerSettingXmlManager::GetLogLevel()
{
    // No limits are applied to the level, neither here nor on load: a number that parses is
    // returned as it is.
    return GetInt(kLoggerSettingLogLevel, DefaultInt(kLoggerSettingLogLevel));
}

int LoggerSettingXmlManager::GetLoggerLogMaxRollIndex()
{
    return GetIntOr(kLoggerSettingLoggerLogMaxRollIndex, DefaultInt(kLoggerSettingLoggerLogMaxRollIndex), 0, INT_MAX);
}

int LoggerSettingXmlManager::GetEnableRawDataLog()
{
    // Returned as a number and not as a bool, because the log settings take it over as
    // rawDataSwitches.
    return GetInt(kLoggerSettingEnableRawDataLog, DefaultInt(kLoggerSettingEnableRawDataLog));
}

int LoggerSettingXmlManager::GetRawDataLogMaxRollIndex()
{
    // Narrower than the load check, which lets larger numbers through: a stored 20 stays in the
    // table but is read as the default 12.
    return GetIntOr(kLoggerSettingRawDataLogMaxRollIndex, DefaultInt(kLoggerSettingRawDataLogMaxRollIndex), 0, 12);
}

std::string LoggerSettingXmlManager::GetDeviceSerialPrefix()
{
    // This key has no row in Keys(), so the result is empty until the file or SetValue supplies
    // it, and SetValue applies the length limit for unknown keys.
    return GetString(kLoggerSettingDeviceSerialPrefix);
}

int LoggerSettingXmlManager::GetAfterSummaryCloudSendInterval()
{
    const std::string& key = kLoggerSettingAfterSummaryCloudSendInterval;
    // The limit is applied before multiplying, so the result is at most 300 * 1000 = 300000 and
    // cannot overflow. The default 120 gives 120000.
    return GetIntOr(key, DefaultInt(key), 0, 300) * 1000;
}

std::string LoggerSettingXmlManager::GetSdcardPath()
{
    return GetString(kLoggerSettingSdcardPath);
}

bool LoggerSettingXmlManager::GetDisableTimeoutError()
{
    // Any number other than 0 switches this on, negative ones included; GetEnableInfoLog asks for
    // a number above 0 instead.
    return GetInt(kLoggerSettingDisableTimeoutError, DefaultInt(kLoggerSettingDisableTimeoutError)) != 0;
}

int LoggerSettingXmlManager::GetCloudAccessTimeout()
{
    // The load check accepts 0 but this getter does not: a stored 0 is read as the default 20.
    return GetIntOr(kLoggerSettingCloudAccessTimeout, DefaultInt(kLoggerSettingCloudAccessTimeout), 1, INT_MAX);
}

int LoggerSettingXmlManager::GetMWChannelCloseTimeout()
{
    // The load check passes any text for this key, so garbage and negative numbers are caught only
    // here and give 20000.
    return GetIntOr(kLoggerSettingMWChannelCloseTimeout, DefaultInt(kLoggerSettingMWChannelCloseTimeout), 0, INT_MAX);
}

int LoggerSettingXmlManager::GetUnsentDataMaxCount()
{
    return GetIntOr(kLoggerSettingUnsentDataMaxCount, DefaultInt(kLoggerSettingUnsentDataMaxCount), 0, INT_MAX);
}

int LoggerSettingXmlManager::GetSyncDeviceSettingXmlWaitTime()
{
    const std::string& key = kLoggerSettingSyncDeviceSettingXmlWaitTime;
    return GetIntOr(key, DefaultInt(key), 0, INT_MAX);
}

bool LoggerSettingXmlManager::GetEnableInfoLog()
{
    return GetInt(kLoggerSettingEnableInfoLog, DefaultInt(kLoggerSettingEnableInfoLog)) > 0;
}

int LoggerSettingXmlManager::GetInfoLogMaxRollIndex()
{
    return GetIntOr(kLoggerSettingInfoLogMaxRollIndex, DefaultInt(kLoggerSettingInfoLogMaxRollIndex), 0, INT_MAX);
}

int LoggerSettingXmlManager::GetWatchdogFileUpdateInterval()
{
    const std::string& key = kLoggerSettingWatchdogFileUpdateInterval;
    return GetIntOr(key, DefaultInt(key), 0, INT_MAX);
}

int LoggerSettingXmlManager::GetOutputControlHistoryRetensionCycle()
{
    const std::string& key = kLoggerSettingOutputControlHistoryRetensionCycle;
    return GetIntOr(key, DefaultInt(key), 0, INT_MAX);
}

int LoggerSettingXmlManager::GetOvgrRprHistoryRetensionCycle()
{
    const std::string& key = kLoggerSettingOvgrRprHistoryRetensionCycle;
    return GetIntOr(key, DefaultInt(key), 0, INT_MAX);
}

// The contact getters accept 0 (no contact) although the load check does not.
int LoggerSettingXmlManager::GetOVGRInputContactNumber()
{
    return GetIntOr(kLoggerSettingOVGRInputContactNumber, DefaultInt(kLoggerSettingOVGRInputContactNumber), 0, 8);
}

int LoggerSettingXmlManager::GetRPRInputContactNumber()
{
    return GetIntOr(kLoggerSettingRPRInputContactNumber, DefaultInt(kLoggerSettingRPRInputContactNumber), 0, 8);
}

int LoggerSettingXmlManager::GetUPRInputContactNumber()
{
    return GetIntOr(kLoggerSettingUPRInputContactNumber, DefaultInt(kLoggerSettingUPRInputContactNumber), 0, 8);
}

int LoggerSettingXmlManager::GetSelfConsumptionPcsRateResetInterval()
{
    const std::string& key = kLoggerSettingSelfConsumptionPcsRateResetInterval;
    // The same limits as on load, applied again for values set since: a stored 5 is read as 60.
    return GetIntOr(key, DefaultInt(key), 10, 600);
}

std::string LoggerSettingXmlManager::GetTarnwickWatchdogFilePath()
{
    return GetString(kLoggerSettingTarnwickWatchdogFilePath);
}

std::string LoggerSettingXmlManager::GetFirstLoadSystemSettingXmlPath()
{
    return GetString(kLoggerSettingFirstLoadSystemSettingXmlPath);
}

std::string LoggerSettingXmlManager::GetLoggerBootStatusFilePath()
{
    return GetString(kLoggerSettingLoggerBootStatusFilePath);
}

std::string LoggerSettingXmlManager::GetSFTPServerURL()
{
    return GetString(kLoggerSettingSFTPServerURL);
}

std::string LoggerSettingXmlManager::GetSFTPUserName()
{
    return GetString(kLoggerSettingSFTPUserName);
}

std::string LoggerSettingXmlManager::GetSFTPPass()
{
    // The real password, unlike the masked entry that GetDisplayEntries returns.
    return GetString(kLoggerSettingSFTPPass);
}

std::string LoggerSettingXmlManager::GetSFTPOperationScriptPath()
{
    return GetString(kLoggerSettingSFTPOperationScriptPath);
}

int LoggerSettingXmlManager::GetSummaryCloudSendInterval()
{
    const std::string& key = kLoggerSettingSummaryCloudSendInterval;
    // A stored 0 passes the load check but is read here as the default 10.
    // GetSummaryDBWriteInterval does the same with its default 5.
    return GetIntOr(key, DefaultInt(key), 1, INT_MAX);
}

int LoggerSettingXmlManager::GetSummaryDBWriteInterval()
{
    return GetIntOr(kLoggerSettingSummaryDBWriteInterval, DefaultInt(kLoggerSettingSummaryDBWriteInterval), 1, INT_MAX);
}

std::string LoggerSettingXmlManager::GetComSocketPath()
{
    return GetString(kLoggerSettingComSocketPath);
}

std::string LoggerSettingXmlManager::GetPackageListFilePath()
{
    return GetString(kLoggerSettingPackageListFilePath);
}

bool LoggerSettingXmlManager::GetEnableLogBufferedIO()
{
    return GetInt(kLoggerSettingEnableLogBufferedIO, DefaultInt(kLoggerSettingEnableLogBufferedIO)) != 0;
}

std::string LoggerSettingXmlManager::GetLoggerLogMaxFileSize()
{
    // Returned as text with its unit, such as "500KB". IsValidFileSize runs on load and in
    // PassesLoadCheck, not here.
    return GetString(kLoggerSettingLoggerLogMaxFileSize);
}

std::string LoggerSettingXmlManager::GetInfoLogMaxFileSize()
{
    return GetString(kLoggerSettingInfoLogMaxFileSize);
}

std::string LoggerSettingXmlManager::GetRawDataLogMaxFileSize()
{
    return GetString(kLoggerSettingRawDataLogMaxFileSize);
}

std::string LoggerSettingXmlManager::GetErrorRateLogMaxFileSize()
{
    return GetString(kLoggerSettingErrorRateLogMaxFileSize);
}

int LoggerSettingXmlManager::GetErrorRateLogMaxRollIndex()
{
    return GetInt(kLoggerSettingErrorRateLogMaxRollIndex, DefaultInt(kLoggerSettingErrorRateLogMaxRollIndex));
}

std::string LoggerSettingXmlManager::GetPostCloudCooperationScriptPath()
{
    return GetString(kLoggerSettingPostCloudCooperationScriptPath);
}

std::string LoggerSettingXmlManager::GetFirstUpdateSFTPDeviceXmlPath()
{
    return GetString(kLoggerSettingFirstUpdateSFTPDeviceXmlPath);
}

std::string LoggerSettingXmlManager::GetIsUpdateFailedFilePath()
{
    return GetString(kLoggerSettingIsUpdateFailedFilePath);
}

int LoggerSettingXmlManager::GetLoggerLogMaxBufferedSize()
{
    // At least 1, as on load; a stored 0 is read as 4096.
    return GetIntOr(kLoggerSettingLoggerLogMaxBufferedSize, DefaultInt(kLoggerSettingLoggerLogMaxBufferedSize), 1, INT_MAX);
}

} // namespace tarn
