#pragma once

#include "cloud/send_request_result.h"
#include "log/logger_log.h"

#include <Poco/Runnable.h>
#include <Poco/RunnableAdapter.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Poco {
class Thread;
}

namespace tarn {

// What the two history senders share: the send thread and the portion loop.
//
// A trigger starts the send thread with its runnable; a trigger while a send
// runs leaves its runnable waiting, and the thread runs it once the send has
// ended, so sends never overlap and no trigger is lost (a later trigger
// replaces a waiting one: it reads the same newest unsent rows). The thread
// is never deleted by itself: the next start and the destructor join it.
class HistorySendManager
{
public:
    // The log lines of one sender's send.
    struct Texts
    {
        std::string notFound; // an empty portion
        std::string failed;   // before "[" success flag "]"
        std::string success;
    };

    virtual ~HistorySendManager();

    HistorySendManager(const HistorySendManager&) = delete;
    HistorySendManager& operator=(const HistorySendManager&) = delete;

    // True while a send runs or waits.
    bool IsSending();
    // Waits at most milliseconds for the sends to end; true when none runs.
    bool WaitForIdle(long milliseconds);

    // Sends rows (newest first, as read) in portions of portionSize with
    // send, waiting for each result, and on success marks exactly that
    // portion's rows sent with mark. An empty portion ends the send (also
    // the one after a full last portion); a failed result ends it with the
    // failure line and marks nothing.
    template <typename RowList>
    static void SendInPortions(const std::string& tag, const Texts& texts, const RowList& rows,
                               std::size_t portionSize,
                               const std::function<SendRequestResultPtr(const RowList&)>& send,
                               const std::function<bool(const RowList&)>& mark)
    {
        const std::size_t count = rows.size();
        for (std::size_t i = 0; i <= count / portionSize; ++i) {
            const std::size_t begin = i * portionSize;
            const std::size_t end = std::min(begin + portionSize, count);
            if (begin >= end) {
                LoggerLog::Debug(tag, texts.notFound);
                return;
            }
            const RowList portion(rows.begin() + static_cast<std::ptrdiff_t>(begin),
                                  rows.begin() + static_cast<std::ptrdiff_t>(end));
            const SendRequestResultPtr result = send(portion);
            const bool success = result && result->IsSuccess();
            if (!success) {
                LoggerLog::Error(tag, texts.failed + "[" + std::to_string(success ? 1 : 0) + "]");
                return;
            }
            // The store reports a failed mark; the rows then stay unsent and
            // go again with the next send.
            mark(portion);
        }
        LoggerLog::Debug(tag, texts.success);
    }

protected:
    HistorySendManager();

    // Runs runnable on the send thread now, or after the send under way.
    // Throws what starting the thread throws (nothing is left waiting then).
    void StartSend(std::unique_ptr<Poco::Runnable> runnable);
    // Drops a waiting send and joins the thread. Derived destructors call it
    // first, so no send runs into a half-destroyed object.
    void JoinSendThread();

private:
    void RunSends();

    std::mutex mutex_;
    std::condition_variable idle_;
    bool sending_ = false;
    std::unique_ptr<Poco::Runnable> current_;
    std::unique_ptr<Poco::Runnable> waiting_;
    std::unique_ptr<Poco::Thread> thread_;
    Poco::RunnableAdapter<HistorySendManager> loop_;
};

} // namespace tarn
