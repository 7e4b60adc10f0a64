#include "cloud/or_history_send_manager.h"

#include "app/runtime/singleton.h"
#include "config/system_setting_xml_manager.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

constexpr int kCloudStateReady = 4;

} // namespace

const std::string ORHistorySendManager::kTag = "ORHistorySendManager";

ORHistorySendManager* ORHistorySendManager::GetInstance()
{
    return SingletonHolder<ORHistorySendManager>::Get();
}

ORHistorySendManager::ORHistorySendManager() = default;

ORHistorySendManager::~ORHistorySendManager() = default;

void ORHistorySendManager::SendOvgrRprHistoryToCloud(bool unsentOnly)
{
    if (SystemSettingXmlManager::GetInstance()->GetCloudState() != kCloudStateReady)
        return;
    // The rows stay unsent until the history sender and its request builder
    // exist; they go with the first send after that.
    LoggerLog::Debug(kTag, std::string("SendOvgrRprHistoryToCloud unsentOnly[") + (unsentOnly ? "1" : "0") + "]");
}

} // namespace tarn
