#pragma once

#include "http/request_deadline_watch.h"

#include <Poco/SharedPtr.h>
#include <Poco/Types.h>

#include <chrono>
#include <memory>
#include <string>

namespace Poco {
class ThreadPool;
namespace Net {
class TCPServer;
}
} // namespace Poco

namespace tarn {

class MyHttpRequestHandlerFactory;

// The local HTTP server: commands as POST, maintenance pages as GET. Start
// and Stop run on the thread that owns the object; requests are served on
// the server's own threads (16, with 64 connections queued behind them).
// A client must send each request whole within the time-out (10 s), and an
// idle keep-alive connection is closed after it.
class LoggerServer
{
public:
    static const std::string kTag;        // "LoggerServer"
    static const std::string kPortEnv;    // "TARN_HTTP_PORT"
    static const std::string kTimeoutEnv; // "TARN_HTTP_TIMEOUT_MS"
    static constexpr Poco::UInt16 kDefaultPort = 8082;
    static constexpr int kBacklog = 64;
    static constexpr int kMaxThreads = 16;
    static constexpr int kMaxQueued = 64;
    static constexpr int kDefaultTimeoutMs = 10000;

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
    RequestDeadlineWatch::Ptr watch_;
    // Destroyed after the server, whose connections run on it.
    std::unique_ptr<Poco::ThreadPool> pool_;
    std::unique_ptr<Poco::Net::TCPServer> server_;
};

} // namespace tarn
