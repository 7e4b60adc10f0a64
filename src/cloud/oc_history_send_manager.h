#pragma once

#include "cloud/history_send_manager.h"
#include "cloud/send_request_result.h"
#include "database/output_control_history_data.h"

#include <atomic>
#include <functional>
#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// Sends the output-control history to the cloud as
// "UpdateOutputControlHistory" on a send thread of its own, triggered
// whenever self-consumption control records a rate, and marks the delivered
// rows sent.
//
// Whether self-consumption control is enabled is asked through a reader
// that the application installs (the control lies above the cloud link);
// without one the control counts as disabled.
class OCHistorySendManager : public HistorySendManager
{
public:
    static const std::string kTag; // "OCHistorySendManager"
    // Rows per request; the store's unsent read returns at most as many.
    static constexpr std::size_t kPortionSize = 1000;

    using EnabledReader = std::function<bool()>;

    static OCHistorySendManager* GetInstance();
    ~OCHistorySendManager() override;

    // Null uninstalls.
    static void SetControlEnabledReader(EnabledReader reader);

    // With cloud state 4 and the control enabled, sends the rows (the unsent
    // ones when unsentOnly) on the send thread; returns at once.
    void SendOutputControlHistoryToCloud(bool unsentOnly);
    // The send, under an error guard; run by the send thread.
    void SendDataProc(bool unsentOnly);
    // One send of the newest rows.
    void SendOutputControlHistory(bool unsentOnly);
    // The triggers so far, whether or not they started a send.
    int GetTriggerCount() const;

protected:
    // The system uses GetInstance; tests build their own objects.
    OCHistorySendManager();
    // Sends one portion and waits for its result.
    virtual SendRequestResultPtr SendPortion(const OutputControlHistoryDataList& rows);

private:
    friend class SingletonHolder<OCHistorySendManager>;

    std::atomic<int> triggers_{0};
};

} // namespace tarn
