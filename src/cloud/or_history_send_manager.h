#pragma once

#include "cloud/history_send_manager.h"
#include "cloud/send_request_result.h"
#include "database/ovgr_rpr_history_data.h"

#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// Sends the relay-trip history to the cloud as "UpdateOvgrUprRprHistory" on
// a send thread of its own, triggered whenever a trip is recorded or closed,
// and marks the delivered rows sent.
class ORHistorySendManager : public HistorySendManager
{
public:
    static const std::string kTag; // "ORHistorySendManager"
    // Rows per request; the store's unsent read returns at most as many.
    static constexpr std::size_t kPortionSize = 100;

    static ORHistorySendManager* GetInstance();
    ~ORHistorySendManager() override;

    // With cloud state 4, sends the rows (the unsent ones when unsentOnly)
    // on the send thread; returns at once.
    void SendOvgrRprHistoryToCloud(bool unsentOnly);
    // The send, under an error guard; run by the send thread.
    void SendDataProc(bool unsentOnly);
    // One send of the newest rows.
    void SendOvgrRprHistory(bool unsentOnly);

protected:
    // The system uses GetInstance; tests build their own objects.
    ORHistorySendManager();
    // Sends one portion and waits for its result.
    virtual SendRequestResultPtr SendPortion(const OvgrRprHistoryDataList& rows);

private:
    friend class SingletonHolder<ORHistorySendManager>;
};

} // namespace tarn
