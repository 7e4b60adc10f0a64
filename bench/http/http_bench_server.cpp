// The two servers of the HTTP benchmark (bench/http/run_http_bench): a bare
// Poco HTTP server with the local server's parameters answering a fixed
// body, and the local server itself over the realistic plant settings with
// a measured value for every catalogue item, at log level Info. Prints the
// two ports and serves until its standard input ends.

#include "../bench_box_root.h"

#include "acquisition/measurement_value_manager.h"
#include "common/file_util.h"
#include "common/time_stamp.h"
#include "config/logger_setting_hooks.h"
#include "config/logger_setting_xml_manager.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_device_info.h"
#include "http/logger_server.h"
#include "log/logger_log.h"

#include <Poco/Format.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/NullStream.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kFixedBody = "SUCCESS\n";

class FixedHandler : public Poco::Net::HTTPRequestHandler
{
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        Poco::NullOutputStream sink;
        Poco::StreamCopier::copyStream(request.stream(), sink);
        response.setContentType("text/html");
        response.sendBuffer(kFixedBody.data(), kFixedBody.size());
    }
};

class FixedHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new FixedHandler();
    }
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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

int main()
{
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
    Poco::Net::HTTPServer bare(new FixedHandlerFactory(), pool, socket, params);
    bare.start();

    tarn::LoggerServer logger(0);
    logger.Start();
    if (!logger.IsRunning()) {
        std::cerr << "logger server did not start\n";
        return 1;
    }
    std::cout << "bare " << bare.port() << "\nlogger " << logger.GetPort() << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
    }
    logger.Stop();
    bare.stopAll(true);
    return 0;
}
