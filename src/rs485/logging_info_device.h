#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tarn {

class DeviceOperation;
class XmlDataChannel;
class XmlDataChannelAddress;

// The settings record of one RS485 device: addresses, line parameters,
// intervals and its definition, gathered from the plant settings or from a
// command's parameters. Read by the channel controller, the access block and
// the device controller; never changed after it is made.
class LoggingInfoDevice
{
public:
    // Codes of the line parameters (as the port-parameter slot encodes them).
    static constexpr int16_t kParityNone = 0xFF;
    static constexpr int16_t kParityEven = 0;
    static constexpr int16_t kParityOdd = 1;
    static constexpr int kCommandErrorWaitingTimeMs = 1000000;
    static constexpr uint16_t kCommandResponseTimeout = 500;
    static constexpr int kModbusTcpPort = 502;
    static constexpr int kNetworkPort = 16001;

    struct Fields
    {
        int rs485Address = 0;
        int modbusAddress = 0;
        int deviceId = 0;
        int errorWaitingTimeMs = 0;
        std::string deviceName;
        std::string physicalId;
        int16_t dataBitsCode = 0;
        int16_t stopBitsCode = 0;
        int16_t parityCode = 0;
        uint16_t responseTimeout = 0;
        uint8_t delimiterType = 0;
        uint8_t byteAfterDelimiter = 0;
        int channelNumber = 0;
        int comInterval = 0;
        int comIntervalUnit = 0;
        int emergencyStopMode = 0;
        std::string ipAddress;
        int tcpPort = 0;
        int unitId = 0;
        std::shared_ptr<DeviceOperation> deviceOperation;
        std::set<int> ignoredMeasurements;
        bool measurementEnabled = false;
        bool errorReportingEnabled = false;
    };

    explicit LoggingInfoDevice(Fields fields);
    virtual ~LoggingInfoDevice() = default;

    // Empty when the address's communication is disabled or its definition
    // cannot be loaded; otherwise the record, with an Info line.
    static std::unique_ptr<LoggingInfoDevice> CreateFromXmlDataAddress(const XmlDataChannel& channel,
                                                                       const XmlDataChannelAddress& address);
    // Empty unless the address's type is "PCS".
    static std::unique_ptr<LoggingInfoDevice> CreatePcsFromXmlDataAddress(const XmlDataChannel& channel,
                                                                          const XmlDataChannelAddress& address);
    // A device of a command, from the texts of its parameters and the
    // definition's default line parameters. Empty without a definition or
    // its "lggrdev:DefaultParams", and (Debug line) when the channel number
    // is no number or the 485 address no number from 1 to 31.
    static std::unique_ptr<LoggingInfoDevice> CreateFromParameters(const std::string& channelNumber,
                                                                   const std::string& rs485Address,
                                                                   const std::string& modbusAddress,
                                                                   const std::shared_ptr<DeviceOperation>& definition);

    bool IsIgnoredMeasurement(int measurementId) const;

    // The physical id "%02d%02d" of a channel number and an address.
    static std::string MakePhysicalId(int channelNumber, int address);

    int GetRs485Address() const { return fields_.rs485Address; }
    int GetModbusAddress() const { return fields_.modbusAddress; }
    int GetDeviceId() const { return fields_.deviceId; }
    int GetErrorWaitingTime() const { return fields_.errorWaitingTimeMs; }
    const std::string& GetDeviceName() const { return fields_.deviceName; }
    const std::string& GetPhysicalId() const { return fields_.physicalId; }
    int16_t GetDataBitsCode() const { return fields_.dataBitsCode; }
    int16_t GetStopBitsCode() const { return fields_.stopBitsCode; }
    int16_t GetParityCode() const { return fields_.parityCode; }
    uint16_t GetResponseTimeout() const { return fields_.responseTimeout; }
    uint8_t GetDelimiterType() const { return fields_.delimiterType; }
    uint8_t GetByteAfterDelimiter() const { return fields_.byteAfterDelimiter; }
    int GetChannelNumber() const { return fields_.channelNumber; }
    int GetComInterval() const { return fields_.comInterval; }
    int GetComIntervalUnit() const { return fields_.comIntervalUnit; }
    int GetEmergencyStopMode() const { return fields_.emergencyStopMode; }
    const std::string& GetIpAddress() const { return fields_.ipAddress; }
    int GetTcpPort() const { return fields_.tcpPort; }
    int GetUnitId() const { return fields_.unitId; }
    const std::shared_ptr<DeviceOperation>& GetDeviceOperation() const { return fields_.deviceOperation; }
    const std::set<int>& GetIgnoredMeasurements() const { return fields_.ignoredMeasurements; }
    bool IsMeasurementEnabled() const { return fields_.measurementEnabled; }
    bool IsErrorReportingEnabled() const { return fields_.errorReportingEnabled; }

private:
    Fields fields_;
};

} // namespace tarn
