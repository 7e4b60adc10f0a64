/*
 * Carries one trigger's unsentOnly choice to the send thread and calls back into the manager,
 * which must outlive it.
 */
#include "cloud/or_send_history_thread.h"

#include "cloud/or_history_send_manager.h"

namespace tarn {

ORSendHistoryThread::ORSendHistoryThread(ORHistorySendManager& manager, bool unsentOnly)
    : manager_(manager), unsentOnly_(unsentOnly)
{
}

ORSendHistoryThread::~ORSendHistoryThread() = default;

void ORSendHistoryThread::run()
{
    manager_.SendDataProc(unsentOnly_);
}

} // namespace tarn
