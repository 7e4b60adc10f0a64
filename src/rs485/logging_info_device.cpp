/*
 * Gathers what is known about one RS485 device into a Fields value and moves it into a record that
 * offers only read access. The settings path loads the definition by file and adds the device
 * information found under the physical id. The command path takes a definition that is already
 * loaded and translates its default texts into line codes. Both return null when the device cannot
 * be used, and the channel record then leaves it out or is not made.
 */
#include "rs485/logging_info_device.h"

#include <Poco/Format.h>

#include "common/constants.h"
#include "common/string_util.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_channel.h"
#include "config/xml_data_channel_address.h"
#include "config/xml_data_device_info.h"
#include "device/device_operation.h"
#include "device/device_operation_factory.h"
#include "log/logger_log.h"
#include "rs485/access_block_layout.h"

namespace tarn {

namespace {

const std::string kTag = "LoggingInfoDevice";
constexpr int kModbusTcpBaudCode = 0xFF;
constexpr int kNetworkBaudCode = 0xFE;

// Texts that are no numbers read as 0.
int NumberOr0(const std::string& text)
{
    int error = 0;
    const int value = StringUtil::ToInt(text, &error);
    return error == 0 ? value : 0;
}

// The code counts up from 5 data bits: "7" gives 2 and "8" gives 3. A text that is no number gives
// 0, the same code as "5".
int16_t DataBitsCode(const std::string& text)
{
    const int bits = NumberOr0(text);
    return static_cast<int16_t>(bits == 0 ? 0 : bits - 5);
}

// Any text other than the two named ones, an empty one included, counts as one stop bit and gives
// 0.
int16_t StopBitsCode(const std::string& text)
{
    if (text == kDefStopBitsOneAndHalf) {
        return 1;
    }
    if (text == kDefStopBitsTwo) {
        return 2;
    }
    return 0;
}

// Unknown texts mean no parity. That code is 0xFF, which is 255 in an int16_t and not -1, so
// compare with the constant.
int16_t ParityCode(const std::string& text)
{
    if (text == kDefParityEven) {
        return LoggingInfoDevice::kParityEven;
    }
    if (text == kDefParityOdd) {
        return LoggingInfoDevice::kParityOdd;
    }
    return LoggingInfoDevice::kParityNone;
}

int EmergencyStopMode(const std::string& text)
{
    if (text == kDefEmergencyStopCpu) {
        return 1;
    }
    if (text == kDefEmergencyStopContact) {
        return 2;
    }
    return 0;
}

} // namespace

LoggingInfoDevice::LoggingInfoDevice(Fields fields) : fields_(std::move(fields)) {}

// Channel 2 with address 7 gives "0207". The width only pads, so a number above 99 makes the id
// longer than four characters.
std::string LoggingInfoDevice::MakePhysicalId(int channelNumber, int address)
{
    return Poco::format("%02d%02d", channelNumber, address);
}

bool LoggingInfoDevice::IsIgnoredMeasurement(int measurementId) const
{
    return fields_.ignoredMeasurements.count(measurementId) != 0;
}

std::unique_ptr<LoggingInfoDevice> LoggingInfoDevice::CreateFromXmlDataAddress(const XmlDataChannel& channel,
                                                                               const XmlDataChannelAddress& address)
{
    // Tested first, so the definition file of a disabled address is not loaded.
    if (address.GetComEnabled() == 0) {
        return nullptr;
    }
    Fields fields;
    // The id must stand before the next steps: the factory receives it with the file name, and the
    // device information is looked up by it.
    fields.physicalId = MakePhysicalId(channel.GetNo(), address.GetNo());
    fields.deviceOperation = DeviceOperationFactory::GetInstance()->CreateDeviceOperationFromFile(
        fields.physicalId, address.GetDeviceSettingFile(), true);
    if (!fields.deviceOperation) {
        return nullptr;
    }
    fields.rs485Address = address.GetNo();
    fields.modbusAddress = address.GetModbusAddress();
    fields.deviceId = NumberOr0(address.GetDeviceId());
    // Seconds in the settings, milliseconds in the record: 30 becomes 30000.
    fields.errorWaitingTimeMs = address.GetErrorWaitingTime() * 1000;
    fields.deviceName = address.GetDeviceName();
    fields.dataBitsCode = static_cast<int16_t>(address.GetDatabit());
    fields.stopBitsCode = static_cast<int16_t>(address.GetStopbit());
    fields.parityCode = static_cast<int16_t>(address.GetParity());
    // Without an entry for this id, the time-out, delimiter and emergency-stop fields keep their
    // default 0 and the device is still made.
    if (const auto info = SystemSettingXmlManager::GetInstance()->FindDeviceInfo(fields.physicalId)) {
        fields.responseTimeout = static_cast<uint16_t>(info->GetTimeout());
        fields.delimiterType = static_cast<uint8_t>(info->GetDelimiterType());
        fields.byteAfterDelimiter = static_cast<uint8_t>(info->GetDelimiterBytes());
        fields.emergencyStopMode = static_cast<int>(info->GetEmergencyStopMode());
    }
    fields.channelNumber = channel.GetNo();
    fields.comInterval = static_cast<int>(address.GetComInterval());
    fields.comIntervalUnit = address.GetComIntervalUnit();
    // Only the two network codes give the device an address and a port; on a serial line they stay
    // empty and 0. The host number is appended directly, so the subnet text must bring its own
    // closing dot.
    if (channel.GetBaudRate() == kModbusTcpBaudCode || channel.GetBaudRate() == kNetworkBaudCode) {
        fields.ipAddress = Poco::format("%s%d", channel.GetIpAddressSubnetAddress(), address.GetIpAddressHostAddress());
        fields.tcpPort = channel.GetBaudRate() == kModbusTcpBaudCode ? kModbusTcpPort : kNetworkPort;
    }
    fields.unitId = address.GetUnitId();
    fields.ignoredMeasurements = address.GetIgnoreMeasurementList();
    fields.measurementEnabled = address.GetEnableMeasurementTime() != 0;
    fields.errorReportingEnabled = address.GetEnableErrorTime() != 0;
    // Logged before the return, because the move there takes the texts out of fields.
    LoggerLog::Info(kTag, "Load [" + fields.physicalId + "] [" + address.GetDeviceSettingFile() + "] [" +
                              address.GetDeviceName() + "]");
    return std::make_unique<LoggingInfoDevice>(std::move(fields));
}

std::unique_ptr<LoggingInfoDevice> LoggingInfoDevice::CreatePcsFromXmlDataAddress(const XmlDataChannel& channel,
                                                                                  const XmlDataChannelAddress& address)
{
    // The type is compared before anything is loaded, so other devices cost no definition load and
    // write no Info line.
    if (address.GetType() != kDeviceTypePcs) {
        return nullptr;
    }
    return CreateFromXmlDataAddress(channel, address);
}

std::unique_ptr<LoggingInfoDevice> LoggingInfoDevice::CreateFromParameters(
    const std::string& channelNumber, const std::string& rs485Address, const std::string& modbusAddress,
    const std::shared_ptr<DeviceOperation>& definition)
{
    const DefaultParams* defaults = definition ? definition->GetDefaultParams() : nullptr;
    if (defaults == nullptr) {
        return nullptr;
    }
    // Each conversion has its own error variable, so the second cannot hide a failure of the
    // first.
    int channelError = 0;
    int addressError = 0;
    const int channel = StringUtil::ToInt(channelNumber, &channelError);
    const int address = StringUtil::ToInt(rs485Address, &addressError);
    // Addresses outside the range have no slot in the access block, so such a device could not be
    // reached.
    if (channelError != 0 || addressError != 0 || !AccessBlockLayout::IsAddress(address)) {
        LoggerLog::Debug(kTag, "Command device refused [" + channelNumber + "] [" + rs485Address + "]");
        return nullptr;
    }
    Fields fields;
    fields.rs485Address = address;
    // An unreadable Modbus address becomes 0 and does not refuse the command, unlike the two
    // numbers above.
    fields.modbusAddress = NumberOr0(modbusAddress);
    // A command has no plant settings to draw on, so this waiting time and the response time-out
    // below are fixed values.
    fields.errorWaitingTimeMs = kCommandErrorWaitingTimeMs;
    fields.physicalId = MakePhysicalId(channel, address);
    fields.dataBitsCode = DataBitsCode(defaults->dataBits);
    fields.stopBitsCode = StopBitsCode(defaults->stopBits);
    fields.parityCode = ParityCode(defaults->parity);
    fields.responseTimeout = kCommandResponseTimeout;
    fields.delimiterType = static_cast<uint8_t>(NumberOr0(defaults->delimiterType));
    fields.byteAfterDelimiter = static_cast<uint8_t>(NumberOr0(defaults->byteAfterDelimiter));
    fields.channelNumber = channel;
    fields.comInterval = NumberOr0(defaults->comInterval);
    fields.comIntervalUnit = NumberOr0(defaults->grain);
    fields.emergencyStopMode = EmergencyStopMode(defaults->emergencyStopMode);
    // The definition is shared with the caller, not loaded again. Fields not set here keep their
    // defaults: no name, no network address, and measurement and error reporting off.
    fields.deviceOperation = definition;
    return std::make_unique<LoggingInfoDevice>(std::move(fields));
}

} // namespace tarn
