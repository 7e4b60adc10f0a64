#pragma once

// Helpers of the local-server tests: requests over real loopback sockets,
// with Poco's client for plain ones and a raw socket for what no well-behaved
// client sends, and the command-line tools that read what was stored.

#include "common/process_runner.h"
#include "http/logger_server.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tarn {
namespace test {

struct HttpReply
{
    int status = 0;
    std::string contentType;
    std::string allow;
    std::string body;
};

// One request over a fresh connection; the body is sent with its length.
inline HttpReply Ask(Poco::UInt16 port, const std::string& method, const std::string& uri,
                     const std::string& body = std::string())
{
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    session.setTimeout(Poco::Timespan(30, 0));
    Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
    if (method == Poco::Net::HTTPRequest::HTTP_POST || !body.empty())
        request.setContentLength(static_cast<std::streamsize>(body.size()));
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    HttpReply reply;
    reply.status = response.getStatus();
    reply.contentType = response.getContentType();
    reply.allow = response.get("Allow", "");
    Poco::StreamCopier::copyToString(in, reply.body);
    return reply;
}

inline HttpReply Get(Poco::UInt16 port, const std::string& uri)
{
    return Ask(port, Poco::Net::HTTPRequest::HTTP_GET, uri);
}

inline HttpReply Post(Poco::UInt16 port, const std::string& body)
{
    return Ask(port, Poco::Net::HTTPRequest::HTTP_POST, "/", body);
}

// The bytes of a GET /GetLog and of a command POST, for a RawClient.
const std::string kGetLog = "GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// What the server answers a request that did not arrive whole in time.
const std::string kRequestTimedOut = "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

inline std::string PostOf(const std::string& body)
{
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A connection that sends bytes as the test says; reads are bounded.
class RawClient
{
public:
    explicit RawClient(Poco::UInt16 port) : socket_(Poco::Net::SocketAddress("127.0.0.1", port))
    {
        socket_.setReceiveTimeout(Poco::Timespan(0, 200 * 1000));
    }

    // False once the server has closed or cut the connection.
    bool Send(const std::string& bytes)
    {
        try {
            return socket_.sendBytes(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
        } catch (const Poco::Exception&) {
            return false;
        }
    }

    void CloseSending() { socket_.shutdownSend(); }
    void Close() { socket_.close(); }
    // Each send goes out as its own segment.
    void SendAtOnce() { socket_.setNoDelay(true); }

    // Reads what arrives for up to the bound; true once the server closed
    // the connection (end of stream or reset), false when it is still open.
    bool ReadUntilClosed(std::chrono::milliseconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            try {
                const int n = socket_.receiveBytes(buffer, sizeof(buffer));
                if (n <= 0)
                    return true;
                received_.append(buffer, static_cast<size_t>(n));
            } catch (const Poco::TimeoutException&) {
            } catch (const Poco::Exception&) {
                return true;
            }
        }
        return false;
    }

    // Reads until the text holds one whole answer with a Content-Length (or
    // the bound passes); true when it does.
    bool ReadAnswer(std::chrono::milliseconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        char buffer[4096];
        while (!HasWholeAnswer() && std::chrono::steady_clock::now() < end) {
            try {
                const int n = socket_.receiveBytes(buffer, sizeof(buffer));
                if (n <= 0)
                    break;
                received_.append(buffer, static_cast<size_t>(n));
            } catch (const Poco::TimeoutException&) {
            } catch (const Poco::Exception&) {
                break;
            }
        }
        return HasWholeAnswer();
    }

    const std::string& Received() const { return received_; }
    // What was received so far is forgotten: the next answer is the first.
    void Forget() { received_.clear(); }
    // The body of the first answer received.
    std::string Body() const
    {
        const size_t head = received_.find("\r\n\r\n");
        return head == std::string::npos ? std::string() : received_.substr(head + 4, ContentLength());
    }
    // The status line's code, 0 before an answer.
    int Status() const
    {
        return received_.size() > 12 && received_.compare(0, 5, "HTTP/") == 0 ? std::atoi(received_.c_str() + 9) : 0;
    }

private:
    size_t ContentLength() const
    {
        const size_t at = received_.find("Content-Length: ");
        return at == std::string::npos ? std::string::npos
                                       : static_cast<size_t>(std::strtoul(received_.c_str() + at + 16, nullptr, 10));
    }
    bool HasWholeAnswer() const
    {
        const size_t head = received_.find("\r\n\r\n");
        const size_t length = ContentLength();
        return head != std::string::npos && length != std::string::npos && received_.size() >= head + 4 + length;
    }

    Poco::Net::StreamSocket socket_;
    std::string received_;
};

// Runs a tool and gives its standard output; empty when it fails.
inline std::string ToolOutput(const std::string& program, const std::vector<std::string>& args)
{
    std::string output;
    return ProcessRunner::Run(program, args, output) == 0 ? output : std::string();
}

// The text of the element below the root of an XML file, read by xmllint.
inline std::string XPathText(const std::string& file, const std::string& path)
{
    std::string text = ToolOutput("/usr/bin/xmllint", {"--xpath", "string(" + path + ")", file});
    // xmllint ends what it prints with a new line of its own.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The number of rows of the table in the SQLite file, read by sqlite3; -1
// when it cannot be read.
inline int SqliteRowCount(const std::string& file, const std::string& table)
{
    const std::string out = ToolOutput("/usr/bin/sqlite3", {file, "SELECT COUNT(*) FROM " + table + ";"});
    return out.empty() ? -1 : std::atoi(out.c_str());
}

// Sets the server time-out for the servers made while it lives.
class ScopedServerTimeout
{
public:
    explicit ScopedServerTimeout(int milliseconds)
    {
        ::setenv(LoggerServer::kTimeoutEnv.c_str(), std::to_string(milliseconds).c_str(), 1);
    }
    ~ScopedServerTimeout() { ::unsetenv(LoggerServer::kTimeoutEnv.c_str()); }
    ScopedServerTimeout(const ScopedServerTimeout&) = delete;
    ScopedServerTimeout& operator=(const ScopedServerTimeout&) = delete;
};

// A server on a free port with the time-out; empty when it does not start.
inline std::unique_ptr<LoggerServer> StartedServer(int timeoutMs)
{
    ScopedServerTimeout timeout(timeoutMs);
    auto server = std::make_unique<LoggerServer>(0);
    server->Start();
    if (!server->IsRunning())
        server.reset();
    return server;
}

} // namespace test
} // namespace tarn
