#include "cloud/oc_history_send_manager.h"

#include "app/runtime/singleton.h"
#include "log/logger_log.h"

namespace tarn {

const std::string OCHistorySendManager::kTag = "OCHistorySendManager";

OCHistorySendManager* OCHistorySendManager::GetInstance()
{
    return SingletonHolder<OCHistorySendManager>::Get();
}

OCHistorySendManager::OCHistorySendManager() = default;

OCHistorySendManager::~OCHistorySendManager() = default;

void OCHistorySendManager::SendOutputControlHistoryToCloud(bool unsentOnly)
{
    ++triggers_;
    // The rows stay unsent until the history sender and its request builder
    // exist; they go with the first send after that.
    LoggerLog::Debug(kTag, std::string("SendOutputControlHistoryToCloud unsentOnly[") + (unsentOnly ? "1" : "0") + "]");
}

int OCHistorySendManager::GetTriggerCount() const
{
    return triggers_.load();
}

} // namespace tarn
