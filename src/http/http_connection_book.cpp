/*
 * Keeps the open connections by socket, with a running sum of the bytes they hold, and picks the
 * one to close at a bound. Each connection remembers the share it was last counted with, so a
 * recount or a removal takes out just that share. An answer given later and the worker letting its
 * connection wait may come in either order; the flags set under the lock settle which side writes
 * the answer.
 */
#include "http/http_connection_book.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>

namespace tarn {

namespace {

// The bytes the socket has not had acknowledged yet, sent or not.
std::size_t KernelQueued(const Poco::Net::StreamSocket& socket)
{
    int queued = 0;
    // A socket that cannot be asked counts as queuing nothing.
    if (::ioctl(socket.impl()->sockfd(), SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<std::size_t>(queued);
}

} // namespace

HttpConnectionBook::Connection::Connection(const Poco::Net::StreamSocket& socket, std::size_t maxBody)
    : socket(socket), assembler(maxBody)
{
}

HttpConnectionBook::HttpConnectionBook(std::size_t maxConnections, std::size_t maxBufferedBytes)
    : maxConnections_(maxConnections), maxBufferedBytes_(maxBufferedBytes)
{
}

void HttpConnectionBook::Add(const ConnectionPtr& connection)
{
    connections_[connection->socket.impl()] = connection;
}

void HttpConnectionBook::Remove(Connection& connection)
{
    ForgetLater(connection);
    buffered_ -= std::min(buffered_, connection.counted);
    connection.counted = 0;
    // The map may own the last reference to the connection, so the erase comes last: nothing may
    // touch the connection after it.
    connections_.erase(connection.socket.impl());
}

HttpConnectionBook::ConnectionPtr HttpConnectionBook::Find(const Poco::Net::SocketImpl* socket) const
{
    const auto found = connections_.find(socket);
    return found != connections_.end() ? found->second : nullptr;
}

bool HttpConnectionBook::Holds(const ConnectionPtr& connection) const
{
    const auto found = connections_.find(connection->socket.impl());
    return found != connections_.end() && found->second == connection;
}

std::vector<HttpConnectionBook::ConnectionPtr> HttpConnectionBook::All() const
{
    // A copy, so that the caller can remove connections while going through it.
    std::vector<ConnectionPtr> all;
    all.reserve(connections_.size());
    for (const auto& entry : connections_)
        all.push_back(entry.second);
    return all;
}

void HttpConnectionBook::Recount(Connection& connection, bool look)
{
    // Without `look` the figure of the last look counts on, which a worker may have fetched before
    // taking the lock.
    if (look)
        LookAtQueue(connection);
    const std::size_t holds =
        connection.bytes.size() + (connection.out.size() - connection.outAt) + connection.queued;
    // The old share goes out before the new one comes in: with a sum of 5000 and 1200 counted
    // before, a connection now holding 300 read, 500 unwritten and 100 queued gives 4700. The min
    // keeps the unsigned sum from wrapping below zero.
    buffered_ = buffered_ - std::min(buffered_, connection.counted) + holds;
    connection.counted = holds;
}

void HttpConnectionBook::LookAtQueue(Connection& connection)
{
    connection.queued = KernelQueued(connection.socket);
}

bool HttpConnectionBook::HasInput(const Connection& connection)
{
    int unread = 0;
    return ::ioctl(connection.socket.impl()->sockfd(), FIONREAD, &unread) == 0 && unread > 0;
}

std::vector<HttpConnectionBook::ConnectionPtr> HttpConnectionBook::Late(Clock::time_point now,
                                                                        std::chrono::milliseconds timeout)
{
    std::vector<ConnectionPtr> late;
    for (const auto& entry : connections_) {
        Connection& connection = *entry.second;
        if (connection.busy)
            continue;
        if (connection.since + timeout <= now)
            late.push_back(entry.second);
        else if (connection.queued != 0)
            Recount(connection, true);
    }
    return late;
}

HttpConnectionBook::ConnectionPtr HttpConnectionBook::ChooseToClose(bool& unavailable) const
{
    // The longest waiting of each kind; the second matters only without a first, so a connection
    // idle for 2 s goes before a pending command 60 s old.
    ConnectionPtr waiting;
    ConnectionPtr pending;
    for (const auto& entry : connections_) {
        const ConnectionPtr& connection = entry.second;
        if (!connection->busy) {
            if (!waiting || connection->since < waiting->since)
                waiting = connection;
        } else if (connection->waitingLater && !connection->turn) {
            if (!pending || connection->since < pending->since)
                pending = connection;
        }
    }
    if (waiting) {
        // A request under way is answered, also one whose bytes have only
        // arrived, and a new connection whose client may be sending it
        // right now; an idle kept-alive connection or one whose answer is
        // half written just ends.
        unavailable = !waiting->writing && (!waiting->bytes.empty() || !waiting->served || HasInput(*waiting));
        return waiting;
    }
    unavailable = pending != nullptr;
    return pending;
}

void HttpConnectionBook::AwaitLater(Connection& connection, std::size_t consumed)
{
    connection.waitingLater = true;
    connection.laterConsumed = consumed;
}

HttpConnectionBook::Given HttpConnectionBook::GiveLater(const ConnectionPtr& connection, std::string& bytes,
                                                        bool keepAlive)
{
    if (!Holds(connection))
        return Given::Gone;
    if (!connection->waitingLater) {
        connection->laterArrived = true;
        connection->laterBytes = std::move(bytes);
        connection->laterKeepAlive = keepAlive;
        return Given::Kept;
    }
    // The bytes stay with the caller, who writes them. The turn ends here too, or the connection
    // would stay exempt from the bounds in later waits.
    connection->waitingLater = false;
    connection->turn = false;
    return Given::Write;
}

bool HttpConnectionBook::TakeArrived(Connection& connection, std::string& bytes, bool& keepAlive)
{
    // A worker that finds nothing here must call AwaitLater under the same hold of the lock: an
    // answer coming in between would be kept with nobody left to write it.
    if (!connection.laterArrived)
        return false;
    connection.laterArrived = false;
    bytes = std::move(connection.laterBytes);
    keepAlive = connection.laterKeepAlive;
    return true;
}

bool HttpConnectionBook::TakeTurn(const ConnectionPtr& connection)
{
    if (!Holds(connection))
        return false;
    connection->turn = true;
    return true;
}

void HttpConnectionBook::ForgetLater(Connection& connection)
{
    // The swap frees the memory of a large answer, which clear() would usually keep.
    std::string().swap(connection.laterBytes);
    connection.laterArrived = false;
    connection.waitingLater = false;
    connection.turn = false;
}

} // namespace tarn
