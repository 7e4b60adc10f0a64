#pragma once

#include <atomic>
#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// Sends the output-control history to the cloud on a short-lived thread of
// its own, triggered whenever self-consumption control records a rate.
class OCHistorySendManager
{
public:
    static const std::string kTag; // "OCHistorySendManager"

    static OCHistorySendManager* GetInstance();
    virtual ~OCHistorySendManager();

    OCHistorySendManager(const OCHistorySendManager&) = delete;
    OCHistorySendManager& operator=(const OCHistorySendManager&) = delete;

    // Returns at once.
    void SendOutputControlHistoryToCloud(bool unsentOnly);
    // The triggers so far.
    int GetTriggerCount() const;

private:
    friend class SingletonHolder<OCHistorySendManager>;
    OCHistorySendManager();

    std::atomic<int> triggers_{0};
};

} // namespace tarn
