#include "http/http_request_reactor.h"

#include "common/allocator_bounds.h"
#include "http/buffered_server_request.h"
#include "http/buffered_server_response.h"
#include "http/client_probe.h"
#include "http/logger_server.h"
#include "http/my_http_request_handler.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Timestamp.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

namespace tarn {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// A buffer left this much larger than what it holds is given back.
constexpr std::size_t kKeptCapacity = 64 * 1024;
// Served one after another on a worker before the connection goes back to
// the queue behind the others.
constexpr int kServedInARow = 8;

// How long a worker awaits the next request of a keep-alive connection.
constexpr int kLingerMs = 2;

// The read buffer of a worker thread.
char* WorkerBuffer()
{
    thread_local std::vector<char> buffer(kReadSize);
    return buffer.data();
}

const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
const std::string kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string kUnavailable =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string kVersionNotSupported =
    "HTTP/1.1 505 HTTP Version Not Supported\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string kRequestTimeout = "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The last answer of a connection that is closed next. Never blocks: a
// client that does not read gets what fits. What the client sent and the
// server did not read is taken out first: closed with unread input, the
// socket would end with a reset, which may throw the answer away before the
// client reads it.
void SendLast(const Poco::Net::StreamSocket& socket, const std::string& bytes)
{
    const int fd = socket.impl()->sockfd();
    (void)::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    char unread[4096];
    for (int i = 0; i < 64 && ::recv(fd, unread, sizeof(unread), MSG_DONTWAIT) > 0; ++i) {
    }
}

} // namespace

HttpRequestReactor::Guard::Guard(HttpRequestReactor& reactor) : reactor_(reactor), lock_(reactor.mutex_)
{
}

HttpRequestReactor::Guard::~Guard()
{
    if (lock_.owns_lock())
        Unlock();
}

void HttpRequestReactor::Guard::Unlock()
{
    const bool freedLarge = reactor_.freedLarge_;
    reactor_.freedLarge_ = false;
    lock_.unlock();
    if (freedLarge)
        GiveMemoryBack();
}

HttpRequestReactor::HttpRequestReactor(const Poco::Net::ServerSocket& socket,
                                       Poco::Net::HTTPRequestHandlerFactory::Ptr handlers,
                                       Poco::Net::HTTPServerParams::Ptr params, const Limits& limits)
    : limits_(limits),
      listener_(socket),
      port_(socket.address().port()),
      serverAddress_(socket.address()),
      handlers_(std::move(handlers)),
      params_(std::move(params)),
      acceptObserver_(*this, &HttpRequestReactor::OnAccept),
      readObserver_(*this, &HttpRequestReactor::OnReadable),
      timeoutObserver_(*this, &HttpRequestReactor::OnTimeout),
      writeObserver_(*this, &HttpRequestReactor::OnWritable),
      scratch_(kReadSize),
      book_(limits.maxConnections, limits.maxBufferedBytes),
      sink_(std::make_shared<LaterSink>())
{
    sink_->reactor = this;
    // Late requests are looked for at least this often.
    const auto step = std::clamp(limits_.timeout / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(100));
    reactor_.setTimeout(Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(step.count()) * 1000));
}

HttpRequestReactor::~HttpRequestReactor()
{
    Stop();
}

void HttpRequestReactor::Start()
{
    Guard lock(*this);
    if (started_)
        return;
    started_ = true;
    listener_.setBlocking(false);
    reactor_.addEventHandler(listener_, acceptObserver_);
    reactor_.addEventHandler(listener_, timeoutObserver_);
    nextCut_ = Clock::now();
    reactorThread_ = std::thread([this] { reactor_.run(); });
    for (int i = 0; i < limits_.workers; ++i)
        workers_.emplace_back([this] { Work(); });
}

void HttpRequestReactor::Stop()
{
    {
        Guard lock(*this);
        if (!started_ || stopping_)
            return;
        stopping_ = true;
    }
    {
        // An answer given later from here on has no connection to go to.
        std::lock_guard<std::mutex> lock(sink_->mutex);
        sink_->reactor = nullptr;
    }
    reactor_.stop();
    reactor_.wakeUp();
    if (reactorThread_.joinable())
        reactorThread_.join();
    {
        Guard lock(*this);
        queue_.clear();
        for (const ConnectionPtr& connection : book_.All()) {
            if (connection->busy && !connection->waitingLater) {
                // Its worker closes it; a write under way ends now.
                ::shutdown(connection->socket.impl()->sockfd(), SHUT_RDWR);
            } else {
                Close(connection);
            }
        }
        reactor_.removeEventHandler(listener_, acceptObserver_);
        reactor_.removeEventHandler(listener_, timeoutObserver_);
        ready_.notify_all();
    }
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
    Guard lock(*this);
    // Those that were queued.
    for (const ConnectionPtr& connection : book_.All())
        Close(connection);
    listener_.close();
}

void HttpRequestReactor::OnAccept(const Poco::AutoPtr<Poco::Net::ReadableNotification>& /*notification*/)
{
    // A few at a time, so that the reactor goes on with the others.
    for (int i = 0; i < 16; ++i) {
        Poco::Net::StreamSocket socket;
        try {
            socket = listener_.acceptConnection();
        } catch (const Poco::Exception&) {
            break;
        }
        Guard lock(*this);
        if (stopping_) {
            socket.close();
            continue;
        }
        if (book_.Full() && !CloseOldestWaiting()) {
            // No connection can go: its client is told, its request unread
            // and not run.
            SendLast(socket, kUnavailable);
            socket.close();
            continue;
        }
        auto connection = std::make_shared<Connection>(socket, limits_.maxBodySize);
        try {
            connection->client = socket.peerAddress();
        } catch (const Poco::Exception&) {
            socket.close();
            continue;
        }
        try {
            // What the kernel queues for a client that does not read stays
            // small, and so an answer is written only as the client reads it.
            socket.setSendBufferSize(kSendBuffer);
        } catch (const Poco::Exception&) {
        }
        connection->since = Clock::now();
        book_.Add(connection);
        Register(connection);
    }
    Guard lock(*this);
    CutLateRequests(Clock::now());
}

void HttpRequestReactor::OnReadable(const Poco::AutoPtr<Poco::Net::ReadableNotification>& notification)
{
    Guard lock(*this);
    const Clock::time_point now = Clock::now();
    ConnectionPtr connection = book_.Find(notification->socket().impl());
    if (connection && !connection->busy) {
        const ssize_t got =
            ::recv(connection->socket.impl()->sockfd(), scratch_.data(), scratch_.size(), MSG_DONTWAIT);
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                Close(connection);
        } else {
            if (got == 0) {
                connection->ended = true;
            } else {
                Receive(*connection, scratch_.data(), static_cast<std::size_t>(got));
                book_.Recount(*connection);
            }
            while (book_.OverBytes() && book_.Holds(connection) && CloseOldestWaiting()) {
            }
            if (book_.Holds(connection))
                Advance(connection);
        }
    }
    if (now >= nextCut_)
        CutLateRequests(now);
}

void HttpRequestReactor::OnTimeout(const Poco::AutoPtr<Poco::Net::TimeoutNotification>& /*notification*/)
{
    Guard lock(*this);
    CutLateRequests(Clock::now());
}

void HttpRequestReactor::OnWritable(const Poco::AutoPtr<Poco::Net::WritableNotification>& notification)
{
    Guard lock(*this);
    ConnectionPtr connection = book_.Find(notification->socket().impl());
    if (!connection || !connection->writing)
        return;
    const std::size_t sent = SendSome(connection->socket, connection->out, connection->outAt);
    if (sent == std::string::npos) {
        Close(connection);
        return;
    }
    connection->outAt += sent;
    book_.Recount(*connection, true);
    if (connection->outAt == connection->out.size())
        FinishAnswer(connection);
}

void HttpRequestReactor::FinishAnswer(const ConnectionPtr& connection)
{
    if (connection->writeRegistered) {
        reactor_.removeEventHandler(connection->socket, writeObserver_);
        connection->writeRegistered = false;
    }
    connection->writing = false;
    Free(connection->out);
    connection->outAt = 0;
    book_.Recount(*connection, true);
    if (connection->interim) {
        // The request under way goes on; its deadline too.
        connection->interim = false;
        if (stopping_)
            Close(connection);
        else
            Register(connection);
        return;
    }
    if (!connection->keepAliveAfter || stopping_) {
        Close(connection);
        return;
    }
    connection->since = Clock::now();
    connection->continued = false;
    Register(connection);
    // A request may have come with the last one.
    if (!connection->bytes.empty() || connection->ended)
        Advance(connection);
}

void HttpRequestReactor::Advance(const ConnectionPtr& connection)
{
    switch (Look(connection)) {
    case Next::Closed:
        return;
    case Next::Wait:
        // The rest of "100 Continue" goes out before anything else is read.
        if (connection->writing && connection->registered) {
            reactor_.removeEventHandler(connection->socket, readObserver_);
            connection->registered = false;
        }
        return;
    case Next::Ready:
        break;
    }
    Unregister(connection);
    connection->busy = true;
    queue_.push_back(connection);
    ready_.notify_one();
}

HttpRequestReactor::Next HttpRequestReactor::Look(const ConnectionPtr& connection)
{
    connection->result = connection->assembler.Scan(connection->bytes, connection->ended);
    // Chunk lines were taken out.
    book_.Recount(*connection);
    switch (connection->result) {
    case Result::NeedMore:
        if (!connection->continued && connection->assembler.ExpectsContinue()) {
            connection->continued = true;
            const std::size_t sent = SendSome(connection->socket, kContinue, 0);
            if (sent == std::string::npos) {
                Close(connection);
                return Next::Closed;
            }
            if (sent < kContinue.size()) {
                connection->interim = true;
                WriteLater(connection, kContinue, sent);
            }
        }
        return Next::Wait;
    case Result::Bad:
        SendLast(connection->socket, kBadRequest);
        Close(connection);
        return Next::Closed;
    case Result::Unsupported:
        // Nothing of it is run: another version may mean other framing.
        SendLast(connection->socket, kVersionNotSupported);
        Close(connection);
        return Next::Closed;
    case Result::Cut:
        // Nothing that could be answered arrived.
        if (!connection->assembler.HasHead()) {
            Close(connection);
            return Next::Closed;
        }
        return Next::Ready;
    case Result::Whole:
    case Result::TooLarge:
        return Next::Ready;
    }
    return Next::Wait;
}

void HttpRequestReactor::WriteLater(const ConnectionPtr& connection, std::string bytes, std::size_t sent)
{
    connection->out = std::move(bytes);
    connection->outAt = sent;
    connection->writing = true;
    book_.Recount(*connection, true);
    if (!connection->writeRegistered) {
        reactor_.addEventHandler(connection->socket, writeObserver_);
        connection->writeRegistered = true;
    }
}

void HttpRequestReactor::CutLateRequests(Clock::time_point now)
{
    // What arrived of a late request is never served; its client is told.
    // An idle connection just ends, unless its next request has just begun
    // to arrive: its time runs from there.
    for (const ConnectionPtr& connection : book_.Late(now, limits_.timeout)) {
        if (!connection->writing && !connection->bytes.empty()) {
            SendLast(connection->socket, kRequestTimeout);
        } else if (!connection->writing && HttpConnectionBook::HasInput(*connection)) {
            connection->since = now;
            continue;
        }
        Close(connection);
    }
    nextCut_ = now + std::clamp(limits_.timeout / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(100));
}

bool HttpRequestReactor::CloseOldestWaiting()
{
    bool unavailable = false;
    const ConnectionPtr chosen = book_.ChooseToClose(unavailable);
    if (!chosen)
        return false;
    if (unavailable)
        SendLast(chosen->socket, kUnavailable);
    Close(chosen);
    return true;
}

void HttpRequestReactor::Close(const ConnectionPtr& connection)
{
    Unregister(connection);
    // Freed now: a worker or a notification may still hold the connection.
    EndRequest(*connection, std::string::npos);
    Free(connection->out);
    connection->outAt = 0;
    connection->writing = false;
    book_.Remove(*connection);
    try {
        connection->socket.close();
    } catch (const Poco::Exception&) {
    }
}

void HttpRequestReactor::Register(const ConnectionPtr& connection)
{
    if (connection->registered)
        return;
    reactor_.addEventHandler(connection->socket, readObserver_);
    connection->registered = true;
}

void HttpRequestReactor::Unregister(const ConnectionPtr& connection)
{
    if (connection->writeRegistered) {
        reactor_.removeEventHandler(connection->socket, writeObserver_);
        connection->writeRegistered = false;
    }
    if (!connection->registered)
        return;
    reactor_.removeEventHandler(connection->socket, readObserver_);
    connection->registered = false;
}

HttpRequestReactor::ConnectionPtr HttpRequestReactor::TakeQueued()
{
    for (auto at = queue_.begin(); at != queue_.end(); ++at) {
        const bool large = IsLarge(**at);
        if (large && largeInFlight_ >= kMaxLargeAtOnce)
            continue;
        ConnectionPtr taken = *at;
        queue_.erase(at);
        if (large) {
            ++largeInFlight_;
            taken->large = true;
        }
        return taken;
    }
    return nullptr;
}

bool HttpRequestReactor::IsLarge(const Connection& connection)
{
    return connection.result == Result::Whole && connection.assembler.Consumed() >= kLargeRequest;
}

void HttpRequestReactor::ReleaseLarge(Connection& connection)
{
    if (!connection.large)
        return;
    connection.large = false;
    --largeInFlight_;
    // A large request may wait in the queue for this place.
    ready_.notify_all();
}

void HttpRequestReactor::EndRequest(Connection& connection, std::size_t consumed)
{
    // Its body may have moved out of the bytes and been freed already.
    if (connection.largest >= kLargeRequest)
        freedLarge_ = true;
    ReleaseLarge(connection);
    connection.turn = false;
    connection.assembler.Reset();
    if (consumed >= connection.bytes.size()) {
        Free(connection.bytes);
    } else {
        connection.bytes.erase(0, consumed);
        if (connection.bytes.capacity() > connection.bytes.size() + kKeptCapacity)
            std::string(connection.bytes).swap(connection.bytes);
    }
    connection.largest = connection.bytes.capacity();
}

void HttpRequestReactor::Free(std::string& buffer)
{
    if (buffer.capacity() >= kLargeRequest)
        freedLarge_ = true;
    std::string().swap(buffer);
}

void HttpRequestReactor::GiveMemoryBack()
{
    // The free end of this thread's arena with the rest: most of what it
    // parsed or read was there.
    AllocatorBounds::GiveBack();
}

void HttpRequestReactor::Receive(Connection& connection, const char* data, std::size_t size)
{
    std::string& bytes = connection.bytes;
    // The request's time runs from its first byte, not from the answer
    // before it: the idle time between them is the client's.
    if (bytes.empty() && size != 0 && !connection.writing)
        connection.since = Clock::now();
    const std::size_t expected = connection.assembler.Expected();
    const std::size_t needed = bytes.size() + size;
    if (needed > bytes.capacity() && expected >= needed && expected <= 2 * bytes.capacity())
        bytes.reserve(expected);
    bytes.append(data, size);
    connection.largest = std::max(connection.largest, bytes.capacity());
}

void HttpRequestReactor::Work()
{
    for (;;) {
        ConnectionPtr connection;
        Guard lock(*this);
        ready_.wait(lock.Held(), [this, &connection] { return stopping_ || (connection = TakeQueued()) != nullptr; });
        if (stopping_) {
            if (connection) {
                ReleaseLarge(*connection);
                queue_.push_back(connection);
            }
            return;
        }
        lock.Unlock();
        Serve(std::move(connection));
    }
}

bool HttpRequestReactor::GivenUp(Connection& connection)
{
    const Poco::Net::HTTPRequest& head = connection.assembler.Head();
    return connection.result == Result::Whole && head.getMethod() == Poco::Net::HTTPRequest::HTTP_POST &&
           ClientProbe::Gone(connection.socket.impl()->sockfd(), head.getVersion() == Poco::Net::HTTPMessage::HTTP_1_1,
                      connection.ended, false);
}

bool HttpRequestReactor::ClientStays(const ConnectionPtr& connection)
{
    int fd = -1;
    bool http11 = false;
    bool ended = false;
    {
        Guard lock(*this);
        if (stopping_ || !book_.TakeTurn(connection))
            return false;
        // Its own descriptor: a stop may close the connection's meanwhile.
        fd = ::fcntl(connection->socket.impl()->sockfd(), F_DUPFD_CLOEXEC, 0);
        http11 = connection->assembler.Head().getVersion() == Poco::Net::HTTPMessage::HTTP_1_1;
        ended = connection->ended;
    }
    // Without a descriptor nothing can be known: the client counts as there.
    if (fd < 0)
        return true;
    const bool gone = ClientProbe::Gone(fd, http11, ended, true);
    ::close(fd);
    Guard lock(*this);
    if (!book_.Holds(connection))
        return false;
    connection->ended = ended;
    // The worker that has it sees the failed answer and closes it.
    if (gone && connection->waitingLater)
        Close(connection);
    return !gone;
}

void HttpRequestReactor::Serve(ConnectionPtr connection)
{
    for (int served = 1;; ++served) {
        // The connection is this thread's alone until it is given back.
        if (GivenUp(*connection)) {
            Guard lock(*this);
            Close(connection);
            return;
        }
        bool keepAlive = false;
        bool later = false;
        std::string body = connection->assembler.TakeBody(connection->bytes);
        const std::size_t consumed = connection->assembler.Consumed();
        std::string bytes = Answer(connection, std::move(body), keepAlive, later);
        if (later) {
            Guard lock(*this);
            // Given already, while the handler was still returning, or else
            // whoever gives the answer writes it (Complete).
            if (!HttpConnectionBook::TakeArrived(*connection, bytes, keepAlive)) {
                if (stopping_)
                    Close(connection);
                else
                    HttpConnectionBook::AwaitLater(*connection, consumed);
                return;
            }
        }
        const std::size_t sent = bytes.empty() ? std::string::npos : SendSome(connection->socket, bytes, 0);
        const Clock::time_point answered = Clock::now();
        // A keep-alive client mostly sends its next request at once: it is
        // awaited here a moment before the connection goes back to the
        // reactor, which saves the hand-over both ways. A client that is
        // slow then costs the worker no more than that moment. A plain
        // poll: it costs no poll set of its own. A failed connection is
        // seen by the reactor, which closes it. What arrives is taken in
        // under the lock, once the request has ended.
        std::size_t got = 0;
        bool closed = false;
        const auto awaitNext = [&connection, &got, &closed] {
            const int fd = connection->socket.impl()->sockfd();
            pollfd event{fd, POLLIN, 0};
            if (::poll(&event, 1, kLingerMs) > 0 && (event.revents & POLLIN) != 0) {
                const ssize_t n = ::recv(fd, WorkerBuffer(), kReadSize, MSG_DONTWAIT);
                if (n == 0)
                    closed = true;
                else if (n > 0)
                    got = static_cast<std::size_t>(n);
            }
        };
        // The usual answer, written whole on a connection that goes on with
        // nothing sent behind its request: the next one is awaited first,
        // so that the end of this request and the start of the next take
        // the lock once. A large request ends first: its place and its
        // memory go back before the wait.
        const bool awaitFirst = keepAlive && sent == bytes.size() && !connection->large &&
                                connection->largest < kLargeRequest && connection->bytes.size() <= consumed;
        if (awaitFirst)
            awaitNext();
        if (sent != std::string::npos)
            HttpConnectionBook::LookAtQueue(*connection);
        Guard lock(*this);
        if (!Answered(connection, bytes, sent, consumed, keepAlive, answered, sent != std::string::npos))
            return;
        if (!awaitFirst) {
            lock.Unlock();
            std::string().swap(bytes);
            if (connection->bytes.empty())
                awaitNext();
            lock.Lock();
        }
        if (closed)
            connection->ended = true;
        else if (got > 0)
            Receive(*connection, WorkerBuffer(), got);
        if (stopping_) {
            Close(connection);
            return;
        }
        if (!connection->bytes.empty() || connection->ended) {
            switch (Look(connection)) {
            case Next::Closed:
                return;
            case Next::Ready:
                // After a few in a row, or when large (it takes its place
                // among the large ones), behind the others that wait. Only
                // the reactor thread removes its handlers: it may be
                // dispatching to them.
                if (connection->result == Result::Whole &&
                    (served >= kServedInARow || connection->assembler.Consumed() >= kLargeRequest)) {
                    queue_.push_back(connection);
                    ready_.notify_one();
                    return;
                }
                continue;
            case Next::Wait:
                break;
            }
        } else {
            book_.Recount(*connection);
        }
        connection->busy = false;
        // The rest of "100 Continue" goes out first; then the reactor reads.
        if (!connection->writing)
            Register(connection);
        return;
    }
}

bool HttpRequestReactor::Answered(const ConnectionPtr& connection, std::string& bytes, std::size_t sent,
                                  std::size_t consumed, bool keepAlive, Clock::time_point at, bool looked)
{
    EndRequest(*connection, consumed);
    connection->since = at;
    connection->served = true;
    if (sent == std::string::npos || stopping_) {
        Close(connection);
        return false;
    }
    if (sent < bytes.size()) {
        // The reactor writes the rest as the client reads.
        connection->keepAliveAfter = keepAlive;
        WriteLater(connection, std::move(bytes), sent);
        connection->busy = false;
        return false;
    }
    book_.Recount(*connection, !looked);
    if (!keepAlive) {
        Close(connection);
        return false;
    }
    connection->continued = false;
    return true;
}

void HttpRequestReactor::Complete(const ConnectionPtr& connection, std::string bytes, bool keepAlive)
{
    Guard lock(*this);
    // Kept when its worker has not returned from the handler yet: it writes it.
    if (book_.GiveLater(connection, bytes, keepAlive) != HttpConnectionBook::Given::Write)
        return;
    const std::size_t sent = bytes.empty() ? std::string::npos : SendSome(connection->socket, bytes, 0);
    if (!Answered(connection, bytes, sent, connection->laterConsumed, keepAlive, Clock::now(), false))
        return;
    // As after any answer: a request sent behind it goes to a worker.
    if (!connection->bytes.empty() || connection->ended) {
        switch (Look(connection)) {
        case Next::Closed:
            return;
        case Next::Ready:
            queue_.push_back(connection);
            ready_.notify_one();
            return;
        case Next::Wait:
            break;
        }
    }
    connection->busy = false;
    if (!connection->writing)
        Register(connection);
}

std::string HttpRequestReactor::Answer(const ConnectionPtr& connection, std::string body, bool& keepAlive,
                                       bool& later)
{
    const Poco::Net::HTTPRequest& head = connection->assembler.Head();
    BufferedServerResponse response(head.getMethod() == Poco::Net::HTTPRequest::HTTP_HEAD);
    response.setDate(Poco::Timestamp());
    response.setVersion(head.getVersion());
    response.setKeepAlive(params_->getKeepAlive() && connection->assembler.KeepAlive() && !connection->ended);
    // The answer given later is framed as this one would be.
    response.SetLater([sink = sink_, connection, version = head.getVersion(),
                       keep = response.getKeepAlive()](const BufferedServerResponse::Fill& fill) {
        BufferedServerResponse given(false);
        given.setDate(Poco::Timestamp());
        given.setVersion(version);
        given.setKeepAlive(keep);
        std::string bytes;
        try {
            fill(given);
            bytes = given.TakeBytes();
        } catch (const std::exception& e) {
            LoggerLog::Warn(LoggerServer::kTag, "Request failed [" + std::string(e.what()) + "]");
            bytes.clear();
        }
        const bool keepAlive = given.getKeepAlive() && !bytes.empty();
        std::lock_guard<std::mutex> lock(sink->mutex);
        if (sink->reactor != nullptr)
            sink->reactor->Complete(connection, std::move(bytes), keepAlive);
    });
    // Asked when a command that waited gets its turn.
    response.SetStays([sink = sink_, connection] {
        std::lock_guard<std::mutex> lock(sink->mutex);
        return sink->reactor != nullptr && sink->reactor->ClientStays(connection);
    });
    if (connection->result == Result::TooLarge) {
        MyHttpRequestHandler::SendRefusal(response, MyHttpRequestHandler::kBodyTooLarge);
    } else if (connection->result == Result::Cut) {
        MyHttpRequestHandler::SendRefusal(response, MyHttpRequestHandler::kBodyIncomplete);
    } else {
        BufferedServerRequest request(head, std::move(body), response, connection->client, serverAddress_,
                                      *params_);
        std::string failure;
        try {
            std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(handlers_->createRequestHandler(request));
            if (handler)
                handler->handleRequest(request, response);
        } catch (const Poco::Exception& e) {
            failure = e.displayText();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            LoggerLog::Warn(LoggerServer::kTag, "Request failed [" + failure + "]");
            if (!response.sent() && !response.AnswersLater()) {
                response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
                response.setKeepAlive(false);
                response.sendBuffer(nullptr, 0);
            }
        }
    }
    later = response.AnswersLater();
    std::string bytes = response.TakeBytes();
    keepAlive = response.getKeepAlive() && !bytes.empty();
    return bytes;
}

std::size_t HttpRequestReactor::SendSome(const Poco::Net::StreamSocket& socket, const std::string& bytes,
                                         std::size_t from)
{
    std::size_t at = from;
    while (at < bytes.size()) {
        const ssize_t sent = ::send(socket.impl()->sockfd(), bytes.data() + at, bytes.size() - at,
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            return std::string::npos;
        }
        at += static_cast<std::size_t>(sent);
    }
    return at - from;
}

} // namespace tarn
