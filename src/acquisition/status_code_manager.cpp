#include "acquisition/status_code_manager.h"

#include "app/runtime/singleton.h"
#include "common/time_stamp.h"
#include "log/logger_log.h"

namespace tarn {

const std::string StatusCodeManager::kTag = "StatusCodeManager";

StatusCodeManager* StatusCodeManager::GetInstance()
{
    return SingletonHolder<StatusCodeManager>::Get();
}

StatusCodeManager::StatusCodeManager() = default;

StatusCodeManager::~StatusCodeManager() = default;

void StatusCodeManager::SetStatusCode(const std::string& key, const std::string& statusCode,
                                      const std::shared_ptr<TimeStamp>& /*time*/)
{
    if (key.empty() || statusCode.empty()) {
        LoggerLog::Warn(kTag, "SetStatusCode paramter error. [" + key + "] [" + statusCode + "]");
        return;
    }
    std::string stored;
    {
        // Check and store in one step, so two threads never record one change twice.
        std::lock_guard<std::mutex> lock(mutex_);
        auto& entry = codes_[key];
        if (!entry.empty() && entry == statusCode) {
            return;
        }
        stored = entry;
        entry = statusCode;
    }
    // Until the status log exists the change goes no further than the log.
    LoggerLog::Info(kTag, "[" + key + "] Status code change. code [" + stored + "] -> [" + statusCode + "]");
}

std::string StatusCodeManager::GetStatusCode(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = codes_.find(key);
    return found == codes_.end() ? std::string() : found->second;
}

} // namespace tarn
