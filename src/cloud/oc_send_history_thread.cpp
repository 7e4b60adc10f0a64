/*
 * Adapts one trigger to Poco's Runnable by keeping its unsentOnly choice and passing it to the
 * manager, which must outlive it.
 */
#include "cloud/oc_send_history_thread.h"

#include "cloud/oc_history_send_manager.h"

namespace tarn {

OCSendHistoryThread::OCSendHistoryThread(OCHistorySendManager& manager, bool unsentOnly)
    : manager_(manager), unsentOnly_(unsentOnly)
{
}

OCSendHistoryThread::~OCSendHistoryThread() = default;

void OCSendHistoryThread::run()
{
    manager_.SendDataProc(unsentOnly_);
}

} // namespace tarn
