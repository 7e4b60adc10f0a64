#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rs485/logging_info_device.h"

namespace tarn {

class DeviceOperation;
class XmlDataChannel;

// The settings record of one RS485 channel: its number, baud-rate code,
// cycle interval and the records of its devices.
class LoggingInfoChannel
{
public:
    using DeviceList = std::vector<std::shared_ptr<LoggingInfoDevice>>;
    using Parameters = std::map<std::string, std::string>;

    static constexpr int kEchonetChannel = 4;
    static constexpr int kModbusTcpBaudCode = 0xFF;
    static constexpr int kNetworkBaudCode = 0xFE;
    static constexpr int kCommandIntervalMs = 1000;

    LoggingInfoChannel(int channelNumber, int baudRateCode, int intervalMs, std::unique_ptr<DeviceList> devices);
    virtual ~LoggingInfoChannel() = default;

    // Empty for channel 4 (ECHONET Lite) or when no address gives a device
    // record; otherwise one record per address in list order. A second
    // address with a number already seen on the channel is skipped (Warn).
    static std::unique_ptr<LoggingInfoChannel> CreateFromXmlDataChannel(const XmlDataChannel& channel);
    // The same with only the PCS of the channel.
    static std::unique_ptr<LoggingInfoChannel> CreatePcsFromXmlDataChannel(const XmlDataChannel& channel);
    // A one-device channel from the command parameters "ChannelNumber",
    // "485Address" and "ModbusAddress" and the definition's default line
    // parameters; empty when the device record cannot be made.
    static std::unique_ptr<LoggingInfoChannel> CreateFromParameters(const Parameters& parameters,
                                                                    const std::shared_ptr<DeviceOperation>& definition);

    // The code of a baud-rate text: 1200 0, 2400 1, 4800 2, 19200 4, 38400 5;
    // 9600, any other number, no number and null 3.
    static int ToBaudRateCode(const std::string* text);

    int GetChannelNumber() const { return channelNumber_; }
    int GetBaudRateCode() const { return baudRateCode_; }
    // Milliseconds.
    int GetInterval() const { return intervalMs_; }
    // 1 (serial line) for baud-rate codes 0 to 5, 2 (network) for any other.
    int GetAccessKind() const;
    const DeviceList& GetDevices() const { return *devices_; }

private:
    using DeviceMaker = std::unique_ptr<LoggingInfoDevice> (*)(const XmlDataChannel&, const XmlDataChannelAddress&);
    static std::unique_ptr<LoggingInfoChannel> Create(const XmlDataChannel& channel, DeviceMaker make);

    int channelNumber_;
    int baudRateCode_;
    int intervalMs_;
    std::unique_ptr<DeviceList> devices_;
};

} // namespace tarn
