/*
 * Uploads output-control history in the background. A trigger passes the cloud-state and control
 * checks, then hands over an OCSendHistoryThread, whose run comes back through SendDataProc to
 * SendOutputControlHistory on the send thread. There the rows are read from the store and sent
 * portion by portion, each portion being marked after its own success. Poco and standard
 * exceptions are logged at both entry points instead of reaching the caller.
 */
#include "cloud/oc_history_send_manager.h"

#include "app/runtime/singleton.h"
#include "cloud/oc_send_history_thread.h"
#include "cloud/server_send_manager.h"
#include "config/system_setting_xml_manager.h"
#include "database/oc_history_database.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>

#include <memory>
#include <mutex>
#include <utility>

namespace tarn {

namespace {

std::mutex readerMutex;
OCHistorySendManager::EnabledReader readerFunction;

bool IsControlEnabled()
{
    // Copied under the lock and called after it is released, so a slow reader does not block
    // SetControlEnabledReader and may even call it.
    OCHistorySendManager::EnabledReader reader;
    {
        std::lock_guard<std::mutex> lock(readerMutex);
        reader = readerFunction;
    }
    return reader && reader();
}

const HistorySendManager::Texts kTexts = {"Send history data not found.", "Send History failed. ",
                                          "Send history list Success"};

} // namespace

const std::string OCHistorySendManager::kTag = "OCHistorySendManager";

OCHistorySendManager* OCHistorySendManager::GetInstance()
{
    return SingletonHolder<OCHistorySendManager>::Get();
}

OCHistorySendManager::OCHistorySendManager() = default;

OCHistorySendManager::~OCHistorySendManager()
{
    // Has to come before this class is torn down: a running send uses this object and its virtual
    // SendPortion.
    JoinSendThread();
}

void OCHistorySendManager::SetControlEnabledReader(EnabledReader reader)
{
    std::lock_guard<std::mutex> lock(readerMutex);
    readerFunction = std::move(reader);
}

void OCHistorySendManager::SendOutputControlHistoryToCloud(bool unsentOnly)
{
    ++triggers_;
    try {
        if (SystemSettingXmlManager::GetInstance()->GetCloudState() != SystemSettingXmlManager::kCloudStateReady)
            return;
        if (!IsControlEnabled())
            return;
        StartSend(std::make_unique<OCSendHistoryThread>(*this, unsentOnly));
    } catch (const Poco::Exception& e) {
        // Poco::Exception derives from std::exception, so it has to be caught first for
        // displayText to reach the log.
        LoggerLog::Error(kTag, "SendOutputControlHistoryToCloud failed." + e.displayText());
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("SendOutputControlHistoryToCloud failed.") + e.what());
    }
}

void OCHistorySendManager::SendDataProc(bool unsentOnly)
{
    try {
        SendOutputControlHistory(unsentOnly);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "SendDataProc failed." + e.displayText());
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("SendDataProc failed.") + e.what());
    }
}

void OCHistorySendManager::SendOutputControlHistory(bool unsentOnly)
{
    LoggerLog::Debug(kTag, "Send history list latest  " + std::to_string(OCHistoryDatabase::kListLimit));
    OCHistoryDatabase* store = OCHistoryDatabase::GetInstance();
    OutputControlHistoryDataList rows;
    if (unsentOnly)
        store->SelectOutputControlHistorySentFlagFalse(rows);
    else
        store->SelectOutputControlHistory(rows);
    // 400 rows go out in one request and end with the success line; exactly 1000 also take one
    // request, but a second, empty pass then ends the send with the not-found line.
    SendInPortions<OutputControlHistoryDataList>(
        kTag, kTexts, rows, kPortionSize, [this](const OutputControlHistoryDataList& portion) { return SendPortion(portion); },
        [store](const OutputControlHistoryDataList& portion) { return store->UpdateSentFlag(portion); });
}

SendRequestResultPtr OCHistorySendManager::SendPortion(const OutputControlHistoryDataList& rows)
{
    // Blocks the send thread until the result is in, so a portion is marked before the next one
    // goes out.
    return ServerSendManager::GetInstance()->SendUpdateOutputControlHistory(rows).get();
}

int OCHistorySendManager::GetTriggerCount() const
{
    return triggers_.load();
}

} // namespace tarn
