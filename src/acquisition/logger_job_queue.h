#pragma once

#include "app/runtime/request.h"

#include <functional>

namespace tarn {

// The job channel of the application object, reached from below: the error
// and status reports queue their cloud sends here. The application object
// installs its queue when it is created.
class LoggerJobQueue
{
public:
    using Enqueuer = std::function<void(Request::Ptr)>;

    virtual ~LoggerJobQueue() = default;

    // Installs the queue; an empty one uninstalls.
    static void SetEnqueuer(Enqueuer enqueuer);
    // Hands the request to the installed queue. Without one (nothing of the
    // application runs) it is dropped with a Debug line and false; the
    // record it would send stays unsent for the resender.
    static bool Enqueue(Request::Ptr request);
};

} // namespace tarn
