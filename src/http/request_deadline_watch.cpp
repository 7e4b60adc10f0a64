#include "http/request_deadline_watch.h"

#include <Poco/Exception.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace tarn {

namespace {

// The connection served on this thread, set between BeginConnection and
// EndConnection.
thread_local RequestDeadlineWatch* t_watch = nullptr;
thread_local const Poco::Net::SocketImpl* t_key = nullptr;

} // namespace

RequestDeadlineWatch::RequestDeadlineWatch(std::chrono::milliseconds timeout)
    : timeout_(std::max(timeout, std::chrono::milliseconds(1))),
      // A request that is already there is read in far less.
      grace_(std::max(timeout_ / 4, std::chrono::milliseconds(1)))
{
    reaper_ = std::thread([this] { Run(); });
}

RequestDeadlineWatch::~RequestDeadlineWatch()
{
    Stop();
}

bool RequestDeadlineWatch::accept(const Poco::Net::StreamSocket& socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
        return true;
    Entry& entry = entries_[socket.impl()];
    entry.queued = socket;
    entry.accepted = Clock::now();
    changed_.notify_one();
    return true;
}

void RequestDeadlineWatch::BeginConnection(const Poco::Net::StreamSocket& socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        // Taken from the queue after the server's stop notice went out: it
        // would wait out its whole time-out and hold the stop that long.
        ::shutdown(socket.impl()->sockfd(), SHUT_RDWR);
        return;
    }
    Key key = socket.impl();
    auto found = entries_.find(key);
    const Clock::time_point now = Clock::now();
    Entry& entry = entries_[key];
    if (found == entries_.end())
        entry.accepted = now;
    // The queued socket is held by the connection now.
    entry.queued.reset();
    entry.started = true;
    entry.cutFd = ::dup(socket.impl()->sockfd());
    entry.armed = true;
    entry.deadline = std::max(entry.accepted + timeout_, now + grace_);
    t_watch = this;
    t_key = key;
    changed_.notify_one();
}

void RequestDeadlineWatch::EndConnection(const Poco::Net::StreamSocket& socket)
{
    t_watch = nullptr;
    t_key = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(socket.impl());
    if (found == entries_.end())
        return;
    Release(found->second);
    entries_.erase(found);
}

void RequestDeadlineWatch::RequestReceived()
{
    if (t_watch != nullptr)
        t_watch->SetArmed(t_key, false);
}

void RequestDeadlineWatch::ResponseSent()
{
    if (t_watch != nullptr)
        t_watch->SetArmed(t_key, true);
}

void RequestDeadlineWatch::SetArmed(Key key, bool armed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end())
        return;
    found->second.armed = armed;
    found->second.deadline = Clock::now() + timeout_;
    if (armed)
        changed_.notify_one();
}

void RequestDeadlineWatch::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ && !reaper_.joinable())
            return;
        stopping_ = true;
        for (auto& item : entries_) {
            // A connection reading its next request would otherwise hold
            // the server's stop until its time-out.
            if (item.second.started && item.second.cutFd >= 0)
                ::shutdown(item.second.cutFd, SHUT_RDWR);
            Release(item.second);
        }
        entries_.clear();
        changed_.notify_one();
    }
    if (reaper_.joinable())
        reaper_.join();
}

void RequestDeadlineWatch::Release(Entry& entry)
{
    if (entry.cutFd >= 0)
        ::close(entry.cutFd);
    entry.cutFd = -1;
}

void RequestDeadlineWatch::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        // Queued sockets are looked at again at least once per time-out.
        Clock::time_point next = now + timeout_;
        for (auto it = entries_.begin(); it != entries_.end();) {
            Entry& entry = it->second;
            if (!entry.started) {
                // The queue dropped it (full, or the server stopped).
                if (!entry.queued || entry.queued->impl()->referenceCount() == 1) {
                    it = entries_.erase(it);
                    continue;
                }
            } else if (entry.armed) {
                if (entry.deadline <= now) {
                    // Both ways: the library would take the end of input
                    // for the end of the header and serve the part.
                    entry.armed = false;
                    if (entry.cutFd >= 0)
                        ::shutdown(entry.cutFd, SHUT_RDWR);
                } else {
                    next = std::min(next, entry.deadline);
                }
            }
            ++it;
        }
        changed_.wait_until(lock, next);
    }
}

} // namespace tarn
