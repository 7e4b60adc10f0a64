#include "http/logger_server.h"

#include "command/get_latest_measurement_data.h"
#include "common/string_util.h"
#include "http/show_receive_value.h"
#include "http/http_request_assembler.h"
#include "http/http_request_reactor.h"
#include "http/my_http_request_handler.h"
#include "http/my_http_request_handler_factory.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <climits>
#include <csignal>
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarn {

const std::string LoggerServer::kTag = "LoggerServer";
const std::string LoggerServer::kPortEnv = "TARN_HTTP_PORT";
const std::string LoggerServer::kTimeoutEnv = "TARN_HTTP_TIMEOUT_MS";

static_assert(LoggerServer::kMaxBufferedBytes ==
                  LoggerServer::kMaxThreads *
                      (MyHttpRequestHandler::kMaxBodySize + HttpRequestAssembler::kMaxHeadSize),
              "every worker's request of the largest size fits in the bound");

namespace {

// The environment variable as a number from low to high, or the fallback
// (with a Warn line when it is set but not such a number).
int NumberFromEnvironment(const std::string& name, int low, int high, int fallback)
{
    const char* text = std::getenv(name.c_str());
    if (text == nullptr || *text == '\0')
        return fallback;
    int error = 0;
    int value = StringUtil::ToInt(text, &error);
    if (error != 0 || value < low || value > high) {
        LoggerLog::Warn(LoggerServer::kTag, "Invalid " + name + " [" + std::string(text) + "], using [" +
                                                std::to_string(fallback) + "]");
        return fallback;
    }
    return value;
}

} // namespace

LoggerServer::LoggerServer() : LoggerServer(PortFromEnvironment())
{
}

LoggerServer::LoggerServer(Poco::UInt16 port) : port_(port), timeout_(TimeoutFromEnvironment())
{
}

LoggerServer::~LoggerServer()
{
    Stop();
}

Poco::UInt16 LoggerServer::PortFromEnvironment()
{
    return static_cast<Poco::UInt16>(NumberFromEnvironment(kPortEnv, 0, 65535, kDefaultPort));
}

std::chrono::milliseconds LoggerServer::TimeoutFromEnvironment()
{
    return std::chrono::milliseconds(NumberFromEnvironment(kTimeoutEnv, 1, INT_MAX, kDefaultTimeoutMs));
}

void LoggerServer::Start()
{
    if (server_)
        return;
    // A client that goes away before its answer is written must cost only
    // its connection, never the process.
    std::signal(SIGPIPE, SIG_IGN);
#ifdef __GLIBC__
    // A request buffer of 256 KiB or more gets a mapping of its own, given
    // back to the system as it is freed on whichever thread; left to itself,
    // the allocator raises this threshold after the first such buffer and
    // keeps the later ones, and the free ends of its arenas, for itself.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(HttpRequestReactor::kLargeRequest));
#endif
    // The latest-values command answers the rows of the measurement page.
    GetLatestMeasurementData::SetLatestValuesSource(&ShowReceiveValue::GetLatestValueRows);
    try {
        // Address reuse for a quick restart, but no shared port: a second
        // server on the port must fail instead of splitting the requests.
        Poco::Net::ServerSocket socket;
        socket.bind(Poco::Net::SocketAddress(port_), true, false);
        socket.listen(kBacklog);

        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams();
        params->setMaxThreads(kMaxThreads);
        const Poco::Timespan timeout(static_cast<Poco::Timespan::TimeDiff>(timeout_.count()) * 1000);
        params->setTimeout(timeout);
        params->setKeepAliveTimeout(timeout);

        handlers_ = new MyHttpRequestHandlerFactory();
        HttpRequestReactor::Limits limits{timeout_, kMaxThreads, kMaxConnections, kMaxBufferedBytes,
                                          MyHttpRequestHandler::kMaxBodySize};
        auto server = std::make_unique<HttpRequestReactor>(socket, handlers_, params, limits);
        server->Start();
        server_ = std::move(server);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Start server failed. port[" + std::to_string(port_) + "] [" + e.displayText() + "]");
        Stop();
    }
}

void LoggerServer::Stop()
{
    if (server_) {
        // Open connections are cut so that the stop does not wait on
        // clients; it waits for the requests being served.
        server_->Stop();
    }
    server_.reset();
    handlers_.reset();
}

bool LoggerServer::IsRunning() const
{
    return server_ != nullptr;
}

Poco::UInt16 LoggerServer::GetPort() const
{
    return server_ ? server_->GetPort() : 0;
}

} // namespace tarn
