#include "http/logger_server.h"

#include "common/string_util.h"
#include "http/my_http_request_handler_factory.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <cstdlib>

namespace tarn {

const std::string LoggerServer::kTag = "LoggerServer";
const std::string LoggerServer::kPortEnv = "TARN_HTTP_PORT";

LoggerServer::LoggerServer() : port_(PortFromEnvironment())
{
}

LoggerServer::LoggerServer(Poco::UInt16 port) : port_(port)
{
}

LoggerServer::~LoggerServer()
{
    Stop();
}

Poco::UInt16 LoggerServer::PortFromEnvironment()
{
    const char* text = std::getenv(kPortEnv.c_str());
    if (text == nullptr || *text == '\0')
        return kDefaultPort;
    int error = 0;
    int port = StringUtil::ToInt(text, &error);
    if (error != 0 || port < 0 || port > 65535) {
        LoggerLog::Warn(kTag, "Invalid port [" + std::string(text) + "], using [" + std::to_string(kDefaultPort) + "]");
        return kDefaultPort;
    }
    return static_cast<Poco::UInt16>(port);
}

void LoggerServer::Start()
{
    if (server_)
        return;
    try {
        // Address reuse for a quick restart, but no shared port: a second
        // server on the port must fail instead of splitting the requests.
        Poco::Net::ServerSocket socket;
        socket.bind(Poco::Net::SocketAddress(port_), true, false);
        socket.listen(kBacklog);
        // The server takes over the factory and the parameters.
        auto server = std::make_unique<Poco::Net::HTTPServer>(new MyHttpRequestHandlerFactory(), socket,
                                                              new Poco::Net::HTTPServerParams());
        server->start();
        server_ = std::move(server);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Start server failed. port[" + std::to_string(port_) + "] [" + e.displayText() + "]");
    }
}

void LoggerServer::Stop()
{
    if (!server_)
        return;
    try {
        // Open connections are cut so that the stop does not wait on clients.
        server_->stopAll(true);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Stop server failed. [" + e.displayText() + "]");
    }
    server_.reset();
}

bool LoggerServer::IsRunning() const
{
    return server_ != nullptr;
}

Poco::UInt16 LoggerServer::GetPort() const
{
    return server_ ? server_->port() : 0;
}

} // namespace tarn
