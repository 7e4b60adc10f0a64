#pragma once

#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// Sends the relay-trip history to the cloud on a short-lived thread of its
// own, triggered whenever a trip is recorded or closed.
class ORHistorySendManager
{
public:
    static const std::string kTag; // "ORHistorySendManager"

    static ORHistorySendManager* GetInstance();
    virtual ~ORHistorySendManager();

    ORHistorySendManager(const ORHistorySendManager&) = delete;
    ORHistorySendManager& operator=(const ORHistorySendManager&) = delete;

    // Only when the cloud link is ready (cloud state 4); returns at once.
    void SendOvgrRprHistoryToCloud(bool unsentOnly);

private:
    friend class SingletonHolder<ORHistorySendManager>;
    ORHistorySendManager();
};

} // namespace tarn
