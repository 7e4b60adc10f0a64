#pragma once

#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace tarn {

// Cuts connections of the local server whose client is too slow: a request
// must arrive whole (header and body) within the time-out, counted from the
// accept or from the end of the previous answer, so that neither a client
// trickling its request byte by byte nor an idle keep-alive connection holds
// one of the few server threads. While a request is being served there is
// no deadline: commands may wait long on the cloud.
//
// A connection that waited in the server's queue past its deadline gets a
// short grace once a thread takes it, so that a request sent whole behind
// slow clients is still read. Installed as the server's connection filter;
// the connections report their start and end, the handler the moments in
// between (RequestReceived, ResponseSent) on the connection's own thread.
class RequestDeadlineWatch : public Poco::Net::TCPServerConnectionFilter
{
public:
    using Ptr = Poco::AutoPtr<RequestDeadlineWatch>;

    explicit RequestDeadlineWatch(std::chrono::milliseconds timeout);

    RequestDeadlineWatch(const RequestDeadlineWatch&) = delete;
    RequestDeadlineWatch& operator=(const RequestDeadlineWatch&) = delete;

    // Every accepted connection is watched from now on; none is refused.
    bool accept(const Poco::Net::StreamSocket& socket) override;

    // On the connection's thread, before and after it serves its requests.
    void BeginConnection(const Poco::Net::StreamSocket& socket);
    void EndConnection(const Poco::Net::StreamSocket& socket);

    // The calling thread's connection has its whole request: no deadline
    // until ResponseSent. Nothing on a thread without a watched connection.
    static void RequestReceived();
    // The next request of the calling thread's connection must arrive whole
    // within the time-out from now.
    static void ResponseSent();

    // Ends the watch with the server's stop: connections still running are
    // cut now, one that begins later is cut as it begins, and the sockets of
    // connections still queued are let go.
    void Stop();

    std::chrono::milliseconds GetTimeout() const { return timeout_; }

protected:
    ~RequestDeadlineWatch() override;

private:
    using Clock = std::chrono::steady_clock;
    using Key = const Poco::Net::SocketImpl*;

    struct Entry
    {
        // Held while the connection is queued, so that a socket the queue
        // drops is seen (this is then its last reference).
        std::optional<Poco::Net::StreamSocket> queued;
        Clock::time_point accepted;
        bool started = false;
        // A duplicate of the connection's descriptor, closed only here: the
        // server closes its own at the end of the connection, and a cut must
        // never reach a descriptor number that was given out again.
        int cutFd = -1;
        bool armed = false;
        Clock::time_point deadline;
    };

    void Run();
    void SetArmed(Key key, bool armed);
    static void Release(Entry& entry);

    const std::chrono::milliseconds timeout_;
    const std::chrono::milliseconds grace_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, Entry> entries_;
    bool stopping_ = false;
    std::thread reaper_;
};

} // namespace tarn
