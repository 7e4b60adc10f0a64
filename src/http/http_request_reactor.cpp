#include "http/http_request_reactor.h"

#include "http/buffered_server_request.h"
#include "http/buffered_server_response.h"
#include "http/logger_server.h"
#include "http/my_http_request_handler.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Timestamp.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarn {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// A buffer left this much larger than what it holds is given back.
constexpr std::size_t kKeptCapacity = 64 * 1024;
// After a request this large the allocator is asked to give memory back.
constexpr std::size_t kTrimAfter = 256 * 1024;

// How long a worker awaits the next request of a keep-alive connection.
const Poco::Timespan kLinger(0, 2000);

// The read buffer of a worker thread.
char* WorkerBuffer()
{
    thread_local std::vector<char> buffer(kReadSize);
    return buffer.data();
}

const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
const std::string kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Never blocks: a client that does not read gets what fits.
void SendNow(const Poco::Net::StreamSocket& socket, const std::string& bytes)
{
    (void)::send(socket.impl()->sockfd(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void ReleaseSpareCapacity(std::string& bytes)
{
    if (bytes.capacity() > bytes.size() + kKeptCapacity)
        std::string(bytes).swap(bytes);
}

} // namespace

HttpRequestReactor::Connection::Connection(const Poco::Net::StreamSocket& socket, std::size_t maxBody)
    : socket(socket), assembler(maxBody)
{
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
      scratch_(kReadSize)
{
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
    std::lock_guard<std::mutex> lock(mutex_);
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
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_ || stopping_)
            return;
        stopping_ = true;
    }
    reactor_.stop();
    reactor_.wakeUp();
    if (reactorThread_.joinable())
        reactorThread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
        std::vector<ConnectionPtr> open;
        for (const auto& entry : connections_)
            open.push_back(entry.second);
        for (const ConnectionPtr& connection : open) {
            if (connection->busy) {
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
    std::lock_guard<std::mutex> lock(mutex_);
    // Those that were queued.
    std::vector<ConnectionPtr> left;
    for (const auto& entry : connections_)
        left.push_back(entry.second);
    for (const ConnectionPtr& connection : left)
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
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || (connections_.size() >= limits_.maxConnections && !CloseOldestWaiting())) {
            socket.close();
            continue;
        }
        auto connection = std::make_shared<Connection>(socket, limits_.maxBodySize);
        try {
            connection->client = socket.peerAddress();
            // Bounds the worker's write to a client that does not read.
            socket.setSendTimeout(
                Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(limits_.timeout.count()) * 1000));
        } catch (const Poco::Exception&) {
            socket.close();
            continue;
        }
        connection->since = Clock::now();
        connections_[socket.impl()] = connection;
        Register(connection);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    CutLateRequests(Clock::now());
}

void HttpRequestReactor::OnReadable(const Poco::AutoPtr<Poco::Net::ReadableNotification>& notification)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    auto found = connections_.find(notification->socket().impl());
    if (found != connections_.end() && !found->second->busy) {
        ConnectionPtr connection = found->second;
        const ssize_t got =
            ::recv(connection->socket.impl()->sockfd(), scratch_.data(), scratch_.size(), MSG_DONTWAIT);
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                Close(connection);
        } else {
            if (got == 0) {
                connection->ended = true;
            } else {
                connection->bytes.append(scratch_.data(), static_cast<std::size_t>(got));
                connection->counted += static_cast<std::size_t>(got);
                buffered_ += static_cast<std::size_t>(got);
            }
            while (buffered_ > limits_.maxBufferedBytes && connections_.count(connection->socket.impl()) != 0 &&
                   CloseOldestWaiting()) {
            }
            if (connections_.count(connection->socket.impl()) != 0)
                Advance(connection);
        }
    }
    if (now >= nextCut_)
        CutLateRequests(now);
}

void HttpRequestReactor::OnTimeout(const Poco::AutoPtr<Poco::Net::TimeoutNotification>& /*notification*/)
{
    std::lock_guard<std::mutex> lock(mutex_);
    CutLateRequests(Clock::now());
}

void HttpRequestReactor::Advance(const ConnectionPtr& connection)
{
    const Result result = connection->assembler.Scan(connection->bytes, connection->ended);
    switch (result) {
    case Result::NeedMore:
        if (!connection->continued && connection->assembler.ExpectsContinue()) {
            connection->continued = true;
            SendNow(connection->socket, kContinue);
        }
        return;
    case Result::Bad:
        SendNow(connection->socket, kBadRequest);
        Close(connection);
        return;
    case Result::Cut:
        // Nothing that could be answered arrived.
        if (!connection->assembler.HasHead()) {
            Close(connection);
            return;
        }
        break;
    case Result::Whole:
    case Result::TooLarge:
        break;
    }
    connection->result = result;
    Unregister(connection);
    connection->busy = true;
    queue_.push_back(connection);
    ready_.notify_one();
}

void HttpRequestReactor::CutLateRequests(Clock::time_point now)
{
    std::vector<ConnectionPtr> late;
    for (const auto& entry : connections_) {
        const ConnectionPtr& connection = entry.second;
        if (!connection->busy && connection->since + limits_.timeout <= now)
            late.push_back(connection);
    }
    // Without an answer: what arrived is never served.
    for (const ConnectionPtr& connection : late)
        Close(connection);
    nextCut_ = now + std::clamp(limits_.timeout / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(100));
}

bool HttpRequestReactor::CloseOldestWaiting()
{
    ConnectionPtr oldest;
    for (const auto& entry : connections_) {
        const ConnectionPtr& connection = entry.second;
        if (!connection->busy && (!oldest || connection->since < oldest->since))
            oldest = connection;
    }
    if (!oldest)
        return false;
    Close(oldest);
    return true;
}

void HttpRequestReactor::Close(const ConnectionPtr& connection)
{
    Unregister(connection);
    buffered_ -= std::min(buffered_, connection->counted);
    connection->counted = 0;
    connections_.erase(connection->socket.impl());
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
    if (!connection->registered)
        return;
    reactor_.removeEventHandler(connection->socket, readObserver_);
    connection->registered = false;
}

void HttpRequestReactor::Work()
{
    for (;;) {
        ConnectionPtr connection;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            connection = queue_.front();
            queue_.pop_front();
        }
        Serve(std::move(connection));
    }
}

void HttpRequestReactor::Serve(ConnectionPtr connection)
{
    for (;;) {
        // The connection is this thread's alone until it is given back.
        const bool large = connection->assembler.Consumed() >= kTrimAfter;
        if (large)
            ++largeInFlight_;
        bool keepAlive = false;
        std::string body = connection->assembler.TakeBody(connection->bytes);
        const std::size_t consumed = connection->assembler.Consumed();
        std::string bytes = Answer(*connection, std::move(body), keepAlive);
        connection->assembler.Reset();
        connection->bytes.erase(0, std::min(consumed, connection->bytes.size()));
        ReleaseSpareCapacity(connection->bytes);
        const bool sent = SendAll(connection->socket, bytes);
        std::string().swap(bytes);
        // The allocator keeps freed memory of large requests otherwise. Only
        // the last of several at once trims: trimming under the others makes
        // them fault their memory in again.
        if (large && --largeInFlight_ == 0) {
#ifdef __GLIBC__
            ::malloc_trim(0);
#endif
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const std::size_t left = connection->bytes.size();
            buffered_ -= std::min(buffered_, connection->counted - std::min(connection->counted, left));
            connection->counted = left;
            if (!sent || !keepAlive || stopping_) {
                Close(connection);
                return;
            }
            connection->since = Clock::now();
            connection->continued = false;
        }
        // A keep-alive client mostly sends its next request at once: it is
        // awaited here a moment before the connection goes back to the
        // reactor, which saves the hand-over both ways. A client that is
        // slow then costs the worker no more than that moment.
        std::size_t got = 0;
        bool readable = false;
        try {
            readable = connection->bytes.empty() && connection->socket.poll(kLinger, Poco::Net::Socket::SELECT_READ);
        } catch (const Poco::Exception&) {
            // The reactor sees the failed connection and closes it.
        }
        if (readable) {
            char* buffer = WorkerBuffer();
            const ssize_t n = ::recv(connection->socket.impl()->sockfd(), buffer, kReadSize, MSG_DONTWAIT);
            if (n == 0) {
                connection->ended = true;
            } else if (n > 0) {
                got = static_cast<std::size_t>(n);
                connection->bytes.append(buffer, got);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        connection->counted += got;
        buffered_ += got;
        if (stopping_) {
            Close(connection);
            return;
        }
        if (!connection->bytes.empty() || connection->ended) {
            connection->result = connection->assembler.Scan(connection->bytes, connection->ended);
            switch (connection->result) {
            case Result::Whole:
            case Result::TooLarge:
                continue;
            case Result::Cut:
                if (connection->assembler.HasHead())
                    continue;
                Close(connection);
                return;
            case Result::Bad:
                SendNow(connection->socket, kBadRequest);
                Close(connection);
                return;
            case Result::NeedMore:
                break;
            }
        }
        connection->busy = false;
        Register(connection);
        return;
    }
}

std::string HttpRequestReactor::Answer(Connection& connection, std::string body, bool& keepAlive)
{
    const Poco::Net::HTTPRequest& head = connection.assembler.Head();
    BufferedServerResponse response(head.getMethod() == Poco::Net::HTTPRequest::HTTP_HEAD);
    response.setDate(Poco::Timestamp());
    response.setVersion(head.getVersion());
    response.setKeepAlive(params_->getKeepAlive() && head.getKeepAlive() && !connection.ended);
    if (connection.result == Result::TooLarge) {
        MyHttpRequestHandler::SendRefusal(response, MyHttpRequestHandler::kBodyTooLarge);
    } else if (connection.result == Result::Cut) {
        MyHttpRequestHandler::SendRefusal(response, MyHttpRequestHandler::kBodyIncomplete);
    } else {
        BufferedServerRequest request(head, std::move(body), response, connection.client, serverAddress_, *params_);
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
            if (!response.sent()) {
                response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
                response.setKeepAlive(false);
                response.sendBuffer(nullptr, 0);
            }
        }
    }
    std::string bytes = response.TakeBytes();
    keepAlive = response.getKeepAlive() && !bytes.empty();
    return bytes;
}

bool HttpRequestReactor::SendAll(Poco::Net::StreamSocket& socket, const std::string& bytes)
{
    std::size_t at = 0;
    try {
        while (at < bytes.size()) {
            const int sent = socket.sendBytes(bytes.data() + at, static_cast<int>(std::min<std::size_t>(
                                                                      bytes.size() - at, 1024 * 1024)));
            if (sent <= 0)
                return false;
            at += static_cast<std::size_t>(sent);
        }
    } catch (const Poco::Exception&) {
        return false;
    }
    return !bytes.empty();
}

} // namespace tarn
