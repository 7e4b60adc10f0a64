// The two servers of the HTTP benchmark (bench/http/run_http_bench): the
// local server over the realistic plant settings with a measured value for
// every catalogue item, at log level Info, and a bare Poco HTTP server with
// the local server's parameters that answers each benchmarked request with
// the very bytes the local server answered it with (status line, header and
// body, taken from the local server at start and compared afterwards), so
// that a ratio of the two says what the logger's own work costs. Prints the
// two ports and serves until its standard input ends.
//
// Usage: tarn_http_bench_server <POST body file>
#include "../bench_box_root.h"

#include "acquisition/measurement_value_manager.h"
#include "common/allocator_bounds.h"
#include "common/file_util.h"
#include "common/time_stamp.h"
#include "config/logger_setting_hooks.h"
#include "config/logger_setting_xml_manager.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_device_info.h"
#include "http/logger_server.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/NullStream.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// One answer of the local server, taken apart for the bare server to send
// again: the header fields in their order, the body as it came.
struct Answer
{
    Poco::Net::HTTPResponse::HTTPStatus status = Poco::Net::HTTPResponse::HTTP_OK;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
};

// Keyed by method and URI, as the requests of wrk ask them.
using Answers = std::map<std::string, Answer>;

std::string Key(const std::string& method, const std::string& uri)
{
    return method + " " + uri;
}

class ReplayHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit ReplayHandler(const Answers& answers) : answers_(answers) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        Poco::NullOutputStream sink;
        Poco::StreamCopier::copyStream(request.stream(), sink);
        const auto found = answers_.find(Key(request.getMethod(), request.getURI()));
        if (found == answers_.end()) {
            response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
            response.setContentLength(0);
            response.send();
            return;
        }
        const Answer& answer = found->second;
        response.setStatusAndReason(answer.status, answer.reason);
        // The server has set the date and the connection's field already:
        // setting a field again keeps its place, so the order is the logger's.
        for (const auto& field : answer.fields) {
            if (field.first != Poco::Net::HTTPResponse::DATE)
                response.set(field.first, field.second);
        }
        response.sendBuffer(answer.body.data(), answer.body.size());
    }

private:
    const Answers& answers_;
};

class ReplayHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit ReplayHandlerFactory(const Answers& answers) : answers_(answers) {}

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new ReplayHandler(answers_);
    }

private:
    const Answers& answers_;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The request as wrk sends it.
std::string RequestText(const std::string& method, const std::string& uri, Poco::UInt16 port,
                        const std::string& body)
{
    std::string text = method + " " + uri + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (method == "POST")
        text += "Content-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// The raw answer: the status line and the header, then as many bytes as
// the header's length says.
std::string Exchange(Poco::UInt16 port, const std::string& request)
{
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
    socket.setReceiveTimeout(Poco::Timespan(10, 0));
    socket.sendBytes(request.data(), static_cast<int>(request.size()));
    std::string received;
    char buffer[65536];
    for (;;) {
        const std::size_t end = received.find("\r\n\r\n");
        if (end != std::string::npos) {
            Poco::Net::HTTPResponse head;
            std::istringstream in(received.substr(0, end + 4));
            head.read(in);
            if (received.size() >= end + 4 + static_cast<std::size_t>(head.getContentLength()))
                return received;
        }
        const int got = socket.receiveBytes(buffer, sizeof(buffer));
        if (got <= 0)
            return received;
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

Answer Parse(const std::string& raw)
{
    const std::size_t end = raw.find("\r\n\r\n");
    Poco::Net::HTTPResponse head;
    std::istringstream in(raw.substr(0, end + 4));
    head.read(in);
    Answer answer;
    answer.status = head.getStatus();
    answer.reason = head.getReason();
    for (const auto& field : head)
        answer.fields.emplace_back(field.first, field.second);
    answer.body = raw.substr(end + 4);
    return answer;
}

// The answer with the date's value blanked: the one field that differs
// from second to second.
std::string WithoutDate(std::string raw)
{
    const std::string name = "\r\nDate: ";
    const std::size_t at = raw.find(name);
    if (at != std::string::npos) {
        const std::size_t from = at + name.size();
        raw.replace(from, raw.find("\r\n", from) - from, "-");
    }
    return raw;
}

// Every catalogue class with all its items, so that each device of the
// plant settings fills its rows of the measurement page.
void RegisterMeasuredValues()
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> items = {
        {"PCS", {"101100", "101101", "101102", "111200", "111201", "111202", "114202"}},
        {"IrradiationMeter", {"401006", "431005"}},
        {"UniversalMeter", {"301202"}},
        {"PMP", {"301202", "603202"}},
        {"HouseHoldSolarPowerGeneration", {"111202", "113202", "311202", "321202"}},
        {"StorageBattery", {"701102", "721034"}},
    };
    std::vector<std::shared_ptr<tarn::XmlDeviceInfo>> devices;
    tarn::SystemSettingXmlManager::GetInstance()->GetDeviceInfoList(devices);
    const tarn::TimeStampPtr now = tarn::TimeStamp::NowRoundedToMinute();
    for (const auto& device : devices) {
        const std::string key = Poco::format("%02d%02d", device->GetChannelNo(), device->GetAddressNo());
        auto measured = std::make_shared<tarn::MeasurementDevice>(key);
        for (const auto& entry : items) {
            if (entry.first != device->GetType())
                continue;
            double value = 1.0;
            for (const std::string& item : entry.second) {
                auto sample = std::make_shared<tarn::MeasurementValue>(key, "01", item, "kW");
                sample->SetValue(now, value *= 3.7);
                measured->AddMeasurementValue(sample);
            }
        }
        tarn::MeasurementValueManager::GetInstance()->AddMeasurementDevice(measured);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The allocator as the logger sets it.
    tarn::AllocatorBounds::BoundThreadCaches(argv);
    tarn::AllocatorBounds::Apply();
    if (argc != 2) {
        std::cerr << "usage: tarn_http_bench_server <POST body file>\n";
        return 2;
    }
    const std::string postBody = ReadFile(argv[1]);
    tarn::bench::BenchBoxRoot root;
    tarn::LoggerSettingHooks::Install();
    tarn::LoggerSettingXmlManager::GetInstance()->SetValue(tarn::kLoggerSettingLogLevel, "1");
    tarn::LoggerLog::SetLogLevel(1);
    tarn::FileUtil* files = tarn::FileUtil::GetInstance();
    tarn::FileUtil::CreateDirectory(files->GetSettingsXmlDirectory(), true);
    {
        std::ofstream out(files->GetSystemSettingXmlPath(), std::ios::binary);
        out << ReadFile(std::string(TARN_SOURCE_DIR) + "/tests/fixtures/config/SystemSetting.xml");
    }
    if (!tarn::SystemSettingXmlManager::GetInstance()->Load()) {
        std::cerr << "plant settings did not load\n";
        return 1;
    }
    RegisterMeasuredValues();

    tarn::LoggerServer logger(0);
    logger.Start();
    if (!logger.IsRunning()) {
        std::cerr << "logger server did not start\n";
        return 1;
    }

    const std::vector<std::pair<std::string, std::string>> requests = {
        {"GET", "/GetLog"}, {"GET", "/GetLoggerSettings"}, {"GET", "/ShowReceiveValue"}, {"POST", "/"}};
    Answers answers;
    std::map<std::string, std::string> raw;
    try {
        for (const auto& request : requests) {
            const std::string body = request.first == "POST" ? postBody : std::string();
            const std::string key = Key(request.first, request.second);
            raw[key] = Exchange(logger.GetPort(), RequestText(request.first, request.second, logger.GetPort(), body));
            answers[key] = Parse(raw[key]);
        }
    } catch (const Poco::Exception& e) {
        std::cerr << "the logger's answers could not be taken: " << e.displayText() << "\n";
        return 1;
    }

    // The bare server: the parameters of LoggerServer, a pool of its own.
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams();
    params->setMaxThreads(tarn::LoggerServer::kMaxThreads);
    // The queue of the first version of the local server.
    params->setMaxQueued(64);
    const Poco::Timespan timeout(0, tarn::LoggerServer::kDefaultTimeoutMs * 1000);
    params->setTimeout(timeout);
    params->setKeepAliveTimeout(timeout);
    Poco::ThreadPool pool(1, tarn::LoggerServer::kMaxThreads);
    Poco::Net::ServerSocket socket;
    socket.bind(Poco::Net::SocketAddress(Poco::UInt16(0)), true, false);
    socket.listen(tarn::LoggerServer::kBacklog);
    Poco::Net::HTTPServer bare(new ReplayHandlerFactory(answers), pool, socket, params);
    bare.start();

    // Like with like: the bare server's answer is the logger's, byte for byte.
    for (const auto& request : requests) {
        const std::string body = request.first == "POST" ? postBody : std::string();
        const std::string key = Key(request.first, request.second);
        std::string again;
        try {
            again = Exchange(bare.port(), RequestText(request.first, request.second, bare.port(), body));
        } catch (const Poco::Exception& e) {
            again = e.displayText();
        }
        if (WithoutDate(again) != WithoutDate(raw[key])) {
            std::cerr << key << ": the bare server's answer differs from the logger's\n--- logger\n"
                      << raw[key] << "\n--- bare\n" << again << "\n";
            return 1;
        }
        std::cout << "same " << raw[key].size() << " bytes " << key << "\n";
    }
    std::cout << "bare " << bare.port() << "\nlogger " << logger.GetPort() << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
    }
    logger.Stop();
    bare.stopAll(true);
    return 0;
}
