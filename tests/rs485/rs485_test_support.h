#pragma once

// Shared pieces of the RS485 tests: definitions installed in the test box,
// a recording exchange callback, blocks as hex, and the daemon stand-in on
// a temporary socket named by the logger settings.

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/check_sum.h"
#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"
#include "device/device_operation.h"
#include "device/device_operation_factory.h"
#include "rs485/rs485_access_request_callback.h"
#include "rs485d/plant.h"
#include "rs485d/rs485_daemon.h"
#include "support/test_support.h"

namespace tarn {
namespace test {

inline const std::string kRtuPcsFixture = "tarn_power_tp55k_rtu.xml";
inline const std::string kTcpMeterFixture = "tarn_meter_tm3t_tcp.xml";
inline const std::string kAsciiSensorFixture = "tarn_sensor_ir2_ascii.xml";

// Copies a device fixture into the test box's definition folder under name.
inline void InstallDefinition(const std::string& fixture, const std::string& name)
{
    const std::string folder = FileUtil::GetInstance()->GetDeviceXmlDirectory();
    Poco::File(folder).createDirectories();
    Poco::File(FixturePath("devices/" + fixture)).copyTo(folder + "/" + name);
}

inline std::shared_ptr<DeviceOperation> LoadDefinition(const std::string& fixture)
{
    return DeviceOperationFactory::CreateDeviceOperation("0101", FixturePath("devices/" + fixture));
}

// A definition of one device whose DeviceInfo holds the given
// "lggrdev:DefaultParams" children (none at all for "-").
inline std::shared_ptr<DeviceOperation> DefinitionWithDefaults(const TempDir& dir, const std::string& defaults)
{
    const std::string path = dir / "defaults.xml";
    const std::string params = defaults == "-" ? "" : "<lggrdev:DefaultParams>" + defaults + "</lggrdev:DefaultParams>";
    WriteTextFile(path, "<lggrdev:Devices xmlns:lggrdev=\"urn:tarn:device\"><lggrdev:Device><lggrdev:DeviceInfo>"
                        "<lggrdev:Type>PCS</lggrdev:Type><lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode>" +
                            params + "</lggrdev:DeviceInfo></lggrdev:Device></lggrdev:Devices>");
    return DeviceOperationFactory::CreateDeviceOperation("0101", path);
}

inline std::string Hex(const unsigned char* data, size_t n)
{
    std::string text;
    char pair[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", data[i]);
        text += pair;
    }
    return text;
}

// The bytes of a raw device command: the frame length, then the frame
// with its CRC.
inline std::vector<unsigned char> Command(std::vector<unsigned char> frame)
{
    const auto crc = CheckSum::Crc16(frame.data(), frame.size());
    frame.insert(frame.end(), crc->data, crc->data + 2);
    std::vector<unsigned char> bytes = {static_cast<unsigned char>(frame.size()), 0};
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    return bytes;
}

// Remembers every call it gets.
class RecordingCallback : public RS485AccessRequestCallback
{
public:
    struct Call
    {
        int status = 0;
        bool hasReply = false;
        std::vector<unsigned char> reply;
        size_t received = 0;
    };

    void OnResponse(int status, const unsigned char* reply, size_t received) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Call call;
        call.status = status;
        call.hasReply = reply != nullptr;
        call.received = received;
        if (reply != nullptr) {
            call.reply.assign(reply, reply + 13739);
        }
        calls_.push_back(std::move(call));
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::vector<Call> calls_;
};

// A fault of the daemon stand-in's exchanges: of the given channel (0 any),
// for the given number of exchanges (0 until cleared).
inline rs485d::ExchangeFault MakeExchangeFault(rs485d::ExchangeFault::Kind kind, int value = 0, int channel = 0,
                                               int times = 0)
{
    rs485d::ExchangeFault fault;
    fault.kind = kind;
    fault.value = value;
    fault.channel = channel;
    fault.times = times;
    return fault;
}

// The daemon stand-in with the fixture plant on a temporary socket, which
// the logger settings name while it lives.
class DaemonStandIn
{
public:
    explicit DaemonStandIn(const std::string& plant = "rs485d/plant.xml")
    {
        std::string error;
        auto loaded = rs485d::Plant::Load(FixturePath(plant), error);
        EXPECT_TRUE(loaded) << error;
        daemon_ = std::make_unique<rs485d::Rs485Daemon>(std::move(loaded));
        EXPECT_TRUE(daemon_->Start(Socket(), error)) << error;
        UseSocket(Socket());
    }
    ~DaemonStandIn() { daemon_->Stop(); }

    static void UseSocket(const std::string& path)
    {
        LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingComSocketPath, path);
    }
    std::string Socket() const { return dir_ / "com.sock"; }
    rs485d::Rs485Daemon& operator*() { return *daemon_; }
    rs485d::Rs485Daemon* operator->() { return daemon_.get(); }

private:
    TempDir dir_;
    std::unique_ptr<rs485d::Rs485Daemon> daemon_;
};

} // namespace test
} // namespace tarn
