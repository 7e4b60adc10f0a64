#pragma once

#include "http/http_request_assembler.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

// The open connections of the local server and what they hold: their
// number and bytes against the bounds, which one goes when a bound is
// reached, and the state of an answer given later. Every member is called
// under the server's lock; none of them blocks or waits.
//
// At a bound, idle connections, incomplete requests and answers being
// written go first, the one that has waited longest first (each told 503
// but an idle kept-alive one and one whose answer is half written); a
// request whose
// command answers later (it waits for its turn, holding no worker) goes only
// when no other may, answered 503, and its command is not run then: it is
// asked whether its client stays when its turn comes (TakeTurn), and from
// then on it is no longer chosen. A connection a worker serves is never
// chosen.
class HttpConnectionBook
{
public:
    using Clock = std::chrono::steady_clock;

    struct Connection
    {
        Connection(const Poco::Net::StreamSocket& socket, std::size_t maxBody);

        Poco::Net::StreamSocket socket;
        Poco::Net::SocketAddress client;
        HttpRequestAssembler assembler;
        // What arrived and is not answered yet.
        std::string bytes;
        // The most the bytes took while the request under way arrived, also
        // once its body has moved out of them.
        std::size_t largest = 0;
        // When the connection began to wait for its current request.
        Clock::time_point since;
        // Counted in the buffered bytes of the server.
        std::size_t counted = 0;
        // What the socket still queued when last looked at.
        std::size_t queued = 0;
        HttpRequestAssembler::Result result = HttpRequestAssembler::Result::NeedMore;
        // A worker has it: the reactor does not look at it.
        bool busy = false;
        bool registered = false;
        // The client sends nothing more.
        bool ended = false;
        // An answer has been written: with nothing sent since, the
        // connection is kept alive, not waiting for its first request.
        bool served = false;
        bool continued = false;
        // The part of an answer not written yet, from outAt on; the reactor
        // writes it.
        std::string out;
        std::size_t outAt = 0;
        bool writing = false;
        bool writeRegistered = false;
        bool keepAliveAfter = false;
        // What is written is the "100 Continue" of the request under way,
        // not its answer.
        bool interim = false;
        // Takes one of the places of large requests while served.
        bool large = false;
        // The command of the request under way answers later, holding no
        // worker: whoever gives the answer writes it.
        bool waitingLater = false;
        std::size_t laterConsumed = 0;
        // Its command's turn has come: no bound closes it any more.
        bool turn = false;
        // The answer given later came before its worker let the connection
        // go; the worker writes it.
        bool laterArrived = false;
        bool laterKeepAlive = false;
        std::string laterBytes;
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    HttpConnectionBook(std::size_t maxConnections, std::size_t maxBufferedBytes);

    void Add(const ConnectionPtr& connection);
    // Forgets the connection and what it held.
    void Remove(Connection& connection);
    // Null when the socket has no connection here.
    ConnectionPtr Find(const Poco::Net::SocketImpl* socket) const;
    // The connection is still open (not closed since it was taken).
    bool Holds(const ConnectionPtr& connection) const;
    std::vector<ConnectionPtr> All() const;

    bool Full() const { return connections_.size() >= maxConnections_; }
    bool OverBytes() const { return buffered_ > maxBufferedBytes_; }
    // Counts what the connection holds now; with `look`, asks the socket
    // what it still queues.
    void Recount(Connection& connection, bool look = false);
    // Asks the socket what it still queues, for the next count; without the
    // lock, by the worker that has the connection: the kernel's answer
    // takes a system call, which need not hold the others up.
    static void LookAtQueue(Connection& connection);
    // The client sent bytes the server has not read yet.
    static bool HasInput(const Connection& connection);
    // The connections no worker has whose request or answer is late; those
    // that are not late and whose sockets queued bytes are counted anew
    // (what their clients read since no longer counts).
    std::vector<ConnectionPtr> Late(Clock::time_point now, std::chrono::milliseconds timeout);

    // The connection to close at a bound, null when every connection is
    // being served or at its command's turn; `unavailable` tells whether a
    // request under way (some of it read, or only arrived) is answered 503,
    // as is a new connection whose request has not arrived yet.
    ConnectionPtr ChooseToClose(bool& unavailable) const;

    // The request under way answers later; its `consumed` bytes go when the
    // answer is written.
    static void AwaitLater(Connection& connection, std::size_t consumed);
    // The answer given later has arrived: Write when it is to be written
    // now (the connection waited for it), Kept when its worker has not let
    // the connection go yet and writes it, Gone when the connection has been
    // closed.
    enum class Given { Gone, Kept, Write };
    Given GiveLater(const ConnectionPtr& connection, std::string& bytes, bool keepAlive);
    // For the worker that let the connection wait: the answer given while
    // its handler still returned, if any.
    static bool TakeArrived(Connection& connection, std::string& bytes, bool& keepAlive);
    // The request's command gets its turn: false when the connection has
    // been closed (at a bound, its client gone, the stop), else it is no
    // longer chosen at a bound.
    bool TakeTurn(const ConnectionPtr& connection);
    // The request is over: no answer is awaited any more.
    static void ForgetLater(Connection& connection);

private:
    const std::size_t maxConnections_;
    const std::size_t maxBufferedBytes_;
    std::map<const Poco::Net::SocketImpl*, ConnectionPtr> connections_;
    std::size_t buffered_ = 0;
};

} // namespace tarn
