#pragma once

#include "http/http_connection_book.h"
#include "http/http_request_assembler.h"

#include <Poco/AutoPtr.h>
#include <Poco/NObserver.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketNotification.h>
#include <Poco/Net/SocketReactor.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn {

// The connections of the local server. One reactor thread reads every
// request whole, header and body, without holding a worker; only a whole
// request goes to one of the workers, which runs the request handler and
// writes what of the answer the socket takes at once. The rest of the answer
// goes back to the reactor, which writes it as the client reads; only then
// is the connection's next request looked at. So a client that trickles its
// request, or reads its answer slowly or never, costs a socket, not a
// worker. A command that waits its turn as a queued job holds no worker
// either: its answer is written when it is given (Complete), and the
// connection goes on from there.
//
// A request must arrive whole within the time-out, counted from its first
// byte; one that does not is answered 408 and never served. A connection
// that sends nothing for the time-out after the accept or the previous
// answer is closed. A whole answer must be written within the
// time-out too, else the connection is cut; each socket's send buffer is
// small, so that an answer counts as written only once the client has read
// nearly all of it. While a request is served there is no deadline: commands
// may wait long on the cloud. The open connections and the bytes they hold
// (requests, unwritten answers and what their sockets still queue) are
// bounded; at a bound, the book (HttpConnectionBook) chooses which goes, a
// request under way answered 503; when none can go, the new connection is
// answered 503, its request unread. A command whose client closes (not only
// half-closes) before a worker takes it is dropped unserved, and so is one
// whose client is gone when its turn comes after waiting in a command lane
// (ClientStays); at most kMaxLargeAtOnce large requests are served at once,
// so that the memory of their parsed documents stays bounded. However a
// request ends (served, refused, cut at its deadline, closed by its client
// or at a bound), it ends in EndRequest, under the lock; when it was large, the
// memory it took goes back to the system as the lock is released.
class HttpRequestReactor
{
public:
    struct Limits
    {
        std::chrono::milliseconds timeout;
        int workers;
        std::size_t maxConnections;
        std::size_t maxBufferedBytes;
        std::size_t maxBodySize;
    };

    // The socket listens already.
    HttpRequestReactor(const Poco::Net::ServerSocket& socket, Poco::Net::HTTPRequestHandlerFactory::Ptr handlers,
                       Poco::Net::HTTPServerParams::Ptr params, const Limits& limits);
    // Stops first.
    ~HttpRequestReactor();

    HttpRequestReactor(const HttpRequestReactor&) = delete;
    HttpRequestReactor& operator=(const HttpRequestReactor&) = delete;

    void Start();
    // Cuts every connection, also those being served, and waits for the
    // workers to return.
    void Stop();

    Poco::UInt16 GetPort() const { return port_; }

    // A request body at least this large counts as large.
    static constexpr std::size_t kLargeRequest = 256 * 1024;
    static constexpr int kMaxLargeAtOnce = 1;
    // The send buffer asked for each connection (the kernel doubles it).
    static constexpr int kSendBuffer = 16 * 1024;

private:
    using Clock = HttpConnectionBook::Clock;
    using Result = HttpRequestAssembler::Result;

    using Connection = HttpConnectionBook::Connection;
    using ConnectionPtr = HttpConnectionBook::ConnectionPtr;

    // Reactor thread.
    void OnAccept(const Poco::AutoPtr<Poco::Net::ReadableNotification>& notification);
    void OnReadable(const Poco::AutoPtr<Poco::Net::ReadableNotification>& notification);
    void OnTimeout(const Poco::AutoPtr<Poco::Net::TimeoutNotification>& notification);
    void OnWritable(const Poco::AutoPtr<Poco::Net::WritableNotification>& notification);
    // The lock of the shared state. When a large request ended while it was
    // held, its release gives the freed memory back to the system, outside
    // the lock and on the thread that freed it (whose arena keeps it).
    class Guard
    {
    public:
        explicit Guard(HttpRequestReactor& reactor);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        void Lock() { lock_.lock(); }
        void Unlock();
        std::unique_lock<std::mutex>& Held() { return lock_; }

    private:
        HttpRequestReactor& reactor_;
        std::unique_lock<std::mutex> lock_;
    };

    // Under the lock: the request under way is over, however it ended; the
    // `consumed` bytes it took are dropped, the rest (a request sent behind
    // it) kept.
    void EndRequest(Connection& connection, std::size_t consumed);
    // Under the lock: frees the buffer, noting when it was large.
    void Free(std::string& buffer);
    static void GiveMemoryBack();
    // The bytes that arrived; a request of a declared length grows its
    // buffer to that length, not to the double as appending would.
    static void Receive(Connection& connection, const char* data, std::size_t size);

    // Under the lock: the answer is written; the connection goes on or ends.
    void FinishAnswer(const ConnectionPtr& connection);
    // Under the lock, on the reactor thread: looks at what arrived; hands a
    // whole request on.
    void Advance(const ConnectionPtr& connection);

    enum class Next
    {
        Wait,   // more is needed; asked for with "100 Continue" if awaited
        Closed, // refused or nothing to answer; the connection is closed
        Ready,  // a request (or its refusal) is ready to be served
    };
    // Under the lock: what arrived on the connection, looked at the same way
    // for every request of it, whichever thread has it.
    Next Look(const ConnectionPtr& connection);
    // Under the lock: the reactor writes the bytes from `sent` on as the
    // client reads.
    void WriteLater(const ConnectionPtr& connection, std::string bytes, std::size_t sent);
    void CutLateRequests(Clock::time_point now);
    // Closes the connection the book chooses at a bound, with a 503 when a
    // request was under way; false when every connection is being served.
    bool CloseOldestWaiting();
    void Close(const ConnectionPtr& connection);
    void Register(const ConnectionPtr& connection);
    // Both reading and writing.
    void Unregister(const ConnectionPtr& connection);

    // Under the lock: the first queued connection a worker may take now.
    ConnectionPtr TakeQueued();
    // Under the lock: a whole request that takes a place of the large ones.
    static bool IsLarge(const Connection& connection);
    void ReleaseLarge(Connection& connection);
    // Without the lock: the request is a command whose client is gone. A
    // command whose client closed before it ran has been given up: running
    // it now would run it twice for a client that tries again. A client that
    // only half-closed (as many do right after their request) still waits
    // for the answer. Asked for every request of a connection, however it
    // reached the worker.
    static bool GivenUp(Connection& connection);
    // Any thread, without the lock: asked when the command of the request
    // under way gets its turn after waiting for it (the command lanes), on
    // the worker that has the connection or while it waits for an answer
    // given later. False when the connection has been closed or its client
    // is gone (the connection is then closed if no worker has it); the
    // command is not run then. From then on no bound closes the connection.
    bool ClientStays(const ConnectionPtr& connection);

    // Worker threads.
    void Work();
    void Serve(ConnectionPtr connection);
    // The answer's bytes; keepAlive tells whether the connection goes on;
    // later that the handler answers later (no bytes now).
    std::string Answer(const ConnectionPtr& connection, std::string body, bool& keepAlive, bool& later);
    // Under the lock: the answer, `sent` bytes of it written (npos for a
    // failed write) at `at`, ends its request; true when the connection goes
    // on with the caller, false when it was closed or given to the reactor.
    // `looked` tells that the socket's queue was looked at since the write.
    bool Answered(const ConnectionPtr& connection, std::string& bytes, std::size_t sent, std::size_t consumed,
                  bool keepAlive, Clock::time_point at, bool looked);
    // Any thread, without the lock: the answer given later to the request
    // under way; written, and the connection goes on, as after any answer.
    void Complete(const ConnectionPtr& connection, std::string bytes, bool keepAlive);
    // Writes what the socket takes without waiting; the bytes written, or
    // npos when the connection failed.
    static std::size_t SendSome(const Poco::Net::StreamSocket& socket, const std::string& bytes, std::size_t from);

    const Limits limits_;
    Poco::Net::ServerSocket listener_;
    Poco::UInt16 port_;
    Poco::Net::SocketAddress serverAddress_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr handlers_;
    Poco::Net::HTTPServerParams::Ptr params_;
    Poco::Net::SocketReactor reactor_;
    Poco::NObserver<HttpRequestReactor, Poco::Net::ReadableNotification> acceptObserver_;
    Poco::NObserver<HttpRequestReactor, Poco::Net::ReadableNotification> readObserver_;
    Poco::NObserver<HttpRequestReactor, Poco::Net::TimeoutNotification> timeoutObserver_;
    Poco::NObserver<HttpRequestReactor, Poco::Net::WritableNotification> writeObserver_;
    std::vector<char> scratch_;

    std::mutex mutex_;
    std::condition_variable ready_;
    HttpConnectionBook book_;
    std::deque<ConnectionPtr> queue_;
    // Large requests being served.
    int largeInFlight_ = 0;
    // A large request ended since the lock was taken.
    bool freedLarge_ = false;
    Clock::time_point nextCut_;
    bool started_ = false;
    bool stopping_ = false;

    std::thread reactorThread_;
    std::vector<std::thread> workers_;

    // Where answers given later go: to this reactor until it stops; they
    // may come after it is gone.
    struct LaterSink
    {
        std::mutex mutex;
        HttpRequestReactor* reactor = nullptr;
    };
    std::shared_ptr<LaterSink> sink_;
};

} // namespace tarn
