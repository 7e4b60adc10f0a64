#pragma once

// The device access command tests: the plant settings of an RS485 plant
// (channel 1: a PCS at address 5 that answers, silent ones at 2 and 3, a
// disabled one at 4; channel 8: a PCS at address 9; channel 4: one ECHONET
// Lite address), the daemon stand-in serving it on a temporary socket, the
// ECHONET Lite exchanges kept on loopback, and logging started on it.

#include "acquisition/logging_manager.h"
#include "command/command_test_support.h"
#include "common/constants.h"
#include "common/string_util.h"
#include "config/system_setting_xml_manager.h"
#include "echonet/loopback_network.h"
#include "rs485/channel_test_support.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_error.h"
#include "rs485/rs485_channel_controller.h"
#include "rs485/rs485_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tarn {
namespace test {

inline const std::string kPcsFile = "TarnPowerTP55K";
inline const std::string kSensorFile = "TarnSensorIR2";

struct Rs485AddressOptions
{
    int channel = 1;
    int no = 1;
    int waitingSeconds = 300;
    bool enabled = true;
};

// One RS485 address of the PCS definition, named "dev<CC><AA>".
inline std::string Rs485Address(const Rs485AddressOptions& o)
{
    char name[16];
    std::snprintf(name, sizeof name, "dev%02d%02d", o.channel, o.no);
    return "<address no=\"" + std::to_string(o.no) + "\"><deviceId>" + std::to_string(o.channel * 10 + o.no) +
           "</deviceId><deviceName>" + name +
           "</deviceName><enable_measurement_time>0</enable_measurement_time><enable_error_time>0</enable_error_time>"
           "<modbusAddress>1</modbusAddress><errorWaitingTime>" + std::to_string(o.waitingSeconds) +
           "</errorWaitingTime><type>PCS</type><manufacturer>Tarn Power</manufacturer><model>TP-55K</model>"
           "<modelVersion>1.2</modelVersion><deviceSettingFile>" + kPcsFile +
           "</deviceSettingFile><databit>3</databit><stopbit>0</stopbit><parity>0</parity><comInterval>1</comInterval>"
           "<comIntervalUnit>0</comIntervalUnit><comEnabled>" + (o.enabled ? "1" : "0") + "</comEnabled></address>";
}

// One polling cycle an hour: after the first, the daemon sees only what
// the commands send.
inline std::string Rs485Channel(int no, const std::string& addresses)
{
    return "<channel no=\"" + std::to_string(no) + "\"><baudRate>3</baudRate><receptionInterval>3600</receptionInterval>"
           "<addressList>" + addresses + "</addressList></channel>";
}

// The test plant; general and the root's attributes as given.
inline std::string Rs485Plant(const std::string& general = "<cloudCooperation>0</cloudCooperation>",
                              const std::string& rootAttributes = " loggerId=\"LG43\" plantId=\"PL43\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<logger serial=\"TB-43\"" + rootAttributes + "><general>" +
           general + "</general><deviceList/><channelList maxDeviceId=\"90\">" +
           Rs485Channel(1, Rs485Address({1, 5, 300, true}) + Rs485Address({1, 2, 0, true}) +
                               Rs485Address({1, 3, 300, true}) + Rs485Address({1, 4, 300, false})) +
           Rs485Channel(8, Rs485Address({8, 9, 300, true})) +
           "<channel no=\"4\"><baudRate>254</baudRate><addressList><address no=\"1\"><deviceId>41</deviceId>"
           "<deviceName>battery</deviceName><type>StorageBattery</type><deviceSettingFile>bat</deviceSettingFile>"
           "<identificationNumber>0xFE0000FE0000000000000000000000007D</identificationNumber></address>"
           "</addressList></channel></channelList></logger>\n";
}

// The device controller of the running logging, or null.
inline std::shared_ptr<RS485DeviceController> RunningDevice(int channel, int address)
{
    const auto channels = LoggingManager::GetInstance()->GetRS485ChannelControllers();
    if (!channels)
        return nullptr;
    for (const auto& controller : *channels) {
        for (const auto& device : *controller->GetDeviceControllers()) {
            if (device->GetChannelNumber() == channel && device->GetAddress() == address)
                return device;
        }
    }
    return nullptr;
}

// The hex text of a reply slot as the daemon wrote it: length, line status,
// frame, zeros to the slot's end.
inline std::string SlotHex(const rs485d::ExchangeRecord::Slot& slot)
{
    std::vector<unsigned char> bytes(441, 0);
    bytes[0] = static_cast<unsigned char>(slot.replyLength & 0xFF);
    bytes[1] = static_cast<unsigned char>(slot.replyLength >> 8);
    bytes[2] = slot.lineStatus;
    for (size_t i = 0; i < slot.reply.size() && i + 3 < bytes.size(); ++i)
        bytes[i + 3] = slot.reply[i];
    return StringUtil::BytesToHex(bytes.data(), bytes.size());
}

class DeviceAccessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallDefinition(kRtuPcsFixture, kPcsFile + ".xml");
        InstallDefinition(kAsciiSensorFixture, kSensorFile + ".xml");
    }

    void TearDown() override
    {
        LoggingManager::GetInstance()->StopLogging();
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }

    static bool UseSettings(const std::string& text)
    {
        return WriteTextFile(FileUtil::GetInstance()->GetSystemSettingXmlPath(), text) &&
               SystemSettingXmlManager::GetInstance()->Load();
    }

    // Starts logging on the test plant and waits for the first polling
    // cycle of both channels: the PCS have answered, the silent device
    // without waiting time has its error raised; then forgets the records.
    void StartLogging()
    {
        ASSERT_TRUE(UseSettings(Rs485Plant()));
        LoggingManager::GetInstance()->StartLogging();
        ASSERT_TRUE(WaitUntil([] {
            const auto pcs = RunningDevice(1, 5);
            const auto far = RunningDevice(8, 9);
            const auto silent = RunningDevice(1, 2);
            return pcs && pcs->HasReceivedData() && far && far->HasReceivedData() && silent &&
                   silent->GetDeviceError()->IsRaised();
        }));
        daemon_->ClearRecords();
    }

    // The ECHONET Lite exchanges of the started logging stay on loopback,
    // with short waits for replies that never come (no node answers here).
    LoopbackNetwork echonet_{50};
    DaemonStandIn daemon_{"command/device_access_plant.xml"};
};

} // namespace test
} // namespace tarn
