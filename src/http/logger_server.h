#pragma once

#include <Poco/SharedPtr.h>
#include <Poco/Types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tarn {

class HttpRequestReactor;
class MyHttpRequestHandlerFactory;

// The local HTTP server: commands as POST, maintenance pages as GET. Start
// and Stop run on the thread that owns the object. Requests are read whole
// on one thread of the server, then served on one of its 16 workers. A
// client must send each request whole within the time-out (10 s) from its
// first byte, or it is answered 408; an idle keep-alive connection is closed
// after it. At most 256 connections are open and 33 MiB of requests and
// unwritten answers held, room for one request of the largest size (a 2 MiB
// body and a head of up to 64 KiB) on each worker; beyond, the connections
// that have waited longest for their request are closed first, a request
// under way answered 503, and when none can go the new one is answered 503.
class LoggerServer
{
public:
    static const std::string kTag;        // "LoggerServer"
    static const std::string kPortEnv;    // "TARN_HTTP_PORT"
    static const std::string kTimeoutEnv; // "TARN_HTTP_TIMEOUT_MS"
    static constexpr Poco::UInt16 kDefaultPort = 8082;
    static constexpr int kBacklog = 64;
    static constexpr int kMaxThreads = 16;
    static constexpr int kDefaultTimeoutMs = 10000;
    static constexpr std::size_t kMaxConnections = 256;
    static constexpr std::size_t kMaxBufferedBytes = 33 * 1024 * 1024;

    // Port 8082, unless the environment variable TARN_HTTP_PORT names another
    // (test runs share one machine; 0 takes any free port). The time-out is
    // 10 s, unless TARN_HTTP_TIMEOUT_MS gives another in milliseconds.
    LoggerServer();
    explicit LoggerServer(Poco::UInt16 port);
    // Stops a running server first.
    virtual ~LoggerServer();

    LoggerServer(const LoggerServer&) = delete;
    LoggerServer& operator=(const LoggerServer&) = delete;

    // Creates and starts the server when none runs; a port that cannot be
    // opened is logged and leaves the server stopped.
    void Start();
    // Stops and deletes a running server; open connections are cut.
    void Stop();

    bool IsRunning() const;
    // The port the running server listens on, 0 when stopped.
    Poco::UInt16 GetPort() const;
    std::chrono::milliseconds GetTimeout() const { return timeout_; }

private:
    static Poco::UInt16 PortFromEnvironment();
    static std::chrono::milliseconds TimeoutFromEnvironment();

    Poco::UInt16 port_;
    std::chrono::milliseconds timeout_;
    Poco::SharedPtr<MyHttpRequestHandlerFactory> handlers_;
    std::unique_ptr<HttpRequestReactor> server_;
};

} // namespace tarn
