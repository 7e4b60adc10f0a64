#pragma once

#include "app/runtime/request.h"

#include <cstddef>
#include <functional>

namespace tarn {

// The job channel of the application object, reached from below: the error
// and status reports queue their cloud sends here. The application object
// installs its queue when it is created.
//
// Each send waits for a cloud exchange on the channel's one worker, so while
// the cloud does not answer a flapping device or a chattering contact would
// queue sends without limit and hold back the summary send behind them. At
// most kMaxQueuedJobs of these jobs wait or run at once; one beyond is
// dropped. Its row is in the status log, unsent, and the error resender
// delivers it; a row the store could not write (a full disk) is held by the
// store and written once it takes writes again.
class LoggerJobQueue
{
public:
    using Enqueuer = std::function<void(Request::Ptr)>;

    static constexpr std::size_t kMaxQueuedJobs = 32;

    virtual ~LoggerJobQueue() = default;

    // Installs the queue; an empty one uninstalls.
    static void SetEnqueuer(Enqueuer enqueuer);
    // Hands the request to the installed queue. Without one (nothing of the
    // application runs) it is dropped with a Debug line and false. With
    // kMaxQueuedJobs jobs waiting or running it is dropped and false; the
    // first drop of a burst logs one Warn line, and the end of the burst
    // (no job left) one Info line with the count. The record a dropped
    // request would send stays unsent for the resender.
    static bool Enqueue(Request::Ptr request);
    // The jobs handed over that have not yet ended (run, cancelled or
    // released).
    static std::size_t GetQueuedCount();
};

} // namespace tarn
