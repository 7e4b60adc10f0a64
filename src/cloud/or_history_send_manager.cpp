/*
 * Uploads the relay-trip history in the background. A trigger checks the cloud state and hands an
 * ORSendHistoryThread to the base class; on the send thread its run goes through SendDataProc to
 * SendOvgrRprHistory, which reads the rows and sends them in portions. SendPortion makes the
 * request for one portion, and the store marks those rows once it has succeeded.
 */
#include "cloud/or_history_send_manager.h"

#include "app/runtime/singleton.h"
#include "cloud/or_send_history_thread.h"
#include "cloud/server_send_manager.h"
#include "config/system_setting_xml_manager.h"
#include "database/or_history_database.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>

#include <memory>

namespace tarn {

namespace {

const HistorySendManager::Texts kTexts = {"Send OVGR RPR UPR history data not found.",
                                          "Send OVGR RPR UPR History failed. ",
                                          "Send OVGR RPR UPR history list Success"};

} // namespace

const std::string ORHistorySendManager::kTag = "ORHistorySendManager";

ORHistorySendManager* ORHistorySendManager::GetInstance()
{
    return SingletonHolder<ORHistorySendManager>::Get();
}

ORHistorySendManager::ORHistorySendManager() = default;

ORHistorySendManager::~ORHistorySendManager()
{
    // Joined here because a running send still calls this class's methods; by the time the base
    // destructor joins, they would be gone.
    JoinSendThread();
}

void ORHistorySendManager::SendOvgrRprHistoryToCloud(bool unsentOnly)
{
    try {
        if (SystemSettingXmlManager::GetInstance()->GetCloudState() != SystemSettingXmlManager::kCloudStateReady)
            return;
        // While another send is under way this only leaves the runnable waiting. The rows are read
        // when it runs, so trips stored in the meantime can be included.
        StartSend(std::make_unique<ORSendHistoryThread>(*this, unsentOnly));
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "SendOvgrRprHistoryToCloud failed." + e.displayText());
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("SendOvgrRprHistoryToCloud failed.") + e.what());
    }
}

void ORHistorySendManager::SendDataProc(bool unsentOnly)
{
    try {
        SendOvgrRprHistory(unsentOnly);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "SendDataProc failed." + e.displayText());
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("SendDataProc failed.") + e.what());
    }
}

void ORHistorySendManager::SendOvgrRprHistory(bool unsentOnly)
{
    LoggerLog::Debug(kTag, "Send OVGR RPR UPR history list latest  " + std::to_string(ORHistoryDatabase::kListLimit));
    ORHistoryDatabase* store = ORHistoryDatabase::GetInstance();
    OvgrRprHistoryDataList rows;
    if (unsentOnly)
        store->SelectOvgrRprHistorySentFlagFalse(rows);
    else
        store->SelectOvgrRprHistory(rows);
    // With 100 rows per portion, 50 rows make one request and the success line, while 100 rows
    // make one request and then an empty pass that ends the send with the not-found line.
    SendInPortions<OvgrRprHistoryDataList>(
        kTag, kTexts, rows, kPortionSize, [this](const OvgrRprHistoryDataList& portion) { return SendPortion(portion); },
        [store](const OvgrRprHistoryDataList& portion) { return store->UpdateSentFlag(portion); });
}

SendRequestResultPtr ORHistorySendManager::SendPortion(const OvgrRprHistoryDataList& rows)
{
    // Waits for the result on the send thread, so the triggering caller is not held up.
    return ServerSendManager::GetInstance()->SendUpdateOvgrUprRprHistory(rows).get();
}

} // namespace tarn
