#pragma once

#include <Poco/Types.h>

#include <memory>
#include <string>

namespace Poco {
namespace Net {
class HTTPServer;
}
} // namespace Poco

namespace tarn {

// The local HTTP server: commands as POST, maintenance pages as GET. Start
// and Stop run on the thread that owns the object; requests are served on
// the server's own threads.
class LoggerServer
{
public:
    static const std::string kTag;     // "LoggerServer"
    static const std::string kPortEnv; // "TARN_HTTP_PORT"
    static constexpr Poco::UInt16 kDefaultPort = 8082;
    static constexpr int kBacklog = 64;

    // Port 8082, unless the environment variable TARN_HTTP_PORT names another
    // (test runs share one machine; 0 takes any free port).
    LoggerServer();
    explicit LoggerServer(Poco::UInt16 port);
    // Stops a running server first.
    virtual ~LoggerServer();

    LoggerServer(const LoggerServer&) = delete;
    LoggerServer& operator=(const LoggerServer&) = delete;

    // Creates and starts the server when none runs; a port that cannot be
    // opened is logged and leaves the server stopped.
    void Start();
    // Stops and deletes a running server.
    void Stop();

    bool IsRunning() const;
    // The port the running server listens on, 0 when stopped.
    Poco::UInt16 GetPort() const;

private:
    static Poco::UInt16 PortFromEnvironment();

    Poco::UInt16 port_;
    std::unique_ptr<Poco::Net::HTTPServer> server_;
};

} // namespace tarn
