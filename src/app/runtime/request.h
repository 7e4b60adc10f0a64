#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Notification.h>

namespace tarn {

// One queued job. Requests are reference counted: once enqueued, the channel's
// queue holds the reference and releases it after Execute has returned.
class Request : public Poco::Notification
{
public:
    using Ptr = Poco::AutoPtr<Request>;

    Request() = default;

    // The job's action, run once on a channel worker.
    virtual void Execute() {}

    // Called instead of Execute when the channel discards the request
    // unexecuted (channel closing). A request that someone waits on completes
    // its waiter here with a failure, so no waiter blocks forever.
    virtual void Cancel() {}

protected:
    ~Request() override = default;
};

} // namespace tarn
