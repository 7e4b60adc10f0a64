/*
 * Turns a channel of the plant settings, or the parameters of one command, into a channel record
 * that owns a list of device records. Both settings entries run through Create and differ only in
 * the device maker they pass, while the command entry builds a single device itself. A channel
 * without a usable device gives no record, so callers must expect null.
 */
#include "rs485/logging_info_channel.h"

#include <set>

#include "common/constants.h"
#include "common/string_util.h"
#include "config/xml_data_channel.h"
#include "config/xml_data_channel_address.h"
#include "device/device_operation.h"
#include "log/logger_log.h"
#include "rs485/access_block_layout.h"

namespace tarn {

namespace {

const std::string kTag = "LoggingInfoChannel";
constexpr int kMaxSerialBaudCode = 5;

// A missing key reads as an empty text, so the device maker treats it like a text that is no
// number.
std::string ParameterOf(const LoggingInfoChannel::Parameters& parameters, const std::string& key)
{
    const auto it = parameters.find(key);
    return it == parameters.end() ? std::string() : it->second;
}

} // namespace

// A null list is replaced by an empty one, because GetDevices dereferences devices_ without a
// test.
LoggingInfoChannel::LoggingInfoChannel(int channelNumber, int baudRateCode, int intervalMs,
                                       std::unique_ptr<DeviceList> devices)
    : channelNumber_(channelNumber), baudRateCode_(baudRateCode), intervalMs_(intervalMs),
      devices_(devices ? std::move(devices) : std::make_unique<DeviceList>())
{
}

int LoggingInfoChannel::GetAccessKind() const
{
    return baudRateCode_ >= 0 && baudRateCode_ <= kMaxSerialBaudCode ? AccessBlockLayout::kSerialKind
                                                                     : AccessBlockLayout::kNetworkKind;
}

int LoggingInfoChannel::ToBaudRateCode(const std::string* text)
{
    if (text == nullptr) {
        return 3;
    }
    int error = 0;
    // The number alone does not decide: a case counts only when the conversion reports no error.
    // So "19200" gives 4, while "9600" reaches the default and gives 3.
    switch (StringUtil::ToInt(*text, &error)) {
    case 1200:
        return error == 0 ? 0 : 3;
    case 2400:
        return error == 0 ? 1 : 3;
    case 4800:
        return error == 0 ? 2 : 3;
    case 19200:
        return error == 0 ? 4 : 3;
    case 38400:
        return error == 0 ? 5 : 3;
    default:
        return 3;
    }
}

std::unique_ptr<LoggingInfoChannel> LoggingInfoChannel::Create(const XmlDataChannel& channel, DeviceMaker make)
{
    if (channel.GetNo() == kEchonetChannel) {
        return nullptr;
    }
    auto devices = std::make_unique<DeviceList>();
    std::set<int> seen;
    for (const auto& address : channel.GetAddressList()) {
        if (!address) {
            continue;
        }
        // The number is noted before the device is made. An address that gives no record, for
        // example a disabled one, therefore still blocks a later entry with the same number.
        if (!seen.insert(address->GetNo()).second) {
            LoggerLog::Warn(kTag, "Address given twice, skipped [" + std::to_string(channel.GetNo()) + "] [" +
                                      std::to_string(address->GetNo()) + "]");
            continue;
        }
        if (auto device = make(channel, *address)) {
            devices->push_back(std::move(device));
        }
    }
    if (devices->empty()) {
        return nullptr;
    }
    // The settings hold the baud rate as a code already, so it is passed on unconverted. The
    // interval is multiplied by 1000 to give milliseconds: 60 becomes 60000.
    return std::make_unique<LoggingInfoChannel>(channel.GetNo(), channel.GetBaudRate(),
                                                channel.GetReceptionInterval() * 1000, std::move(devices));
}

std::unique_ptr<LoggingInfoChannel> LoggingInfoChannel::CreateFromXmlDataChannel(const XmlDataChannel& channel)
{
    return Create(channel, &LoggingInfoDevice::CreateFromXmlDataAddress);
}

std::unique_ptr<LoggingInfoChannel> LoggingInfoChannel::CreatePcsFromXmlDataChannel(const XmlDataChannel& channel)
{
    return Create(channel, &LoggingInfoDevice::CreatePcsFromXmlDataAddress);
}

std::unique_ptr<LoggingInfoChannel> LoggingInfoChannel::CreateFromParameters(
    const Parameters& parameters, const std::shared_ptr<DeviceOperation>& definition)
{
    const DefaultParams* defaults = definition ? definition->GetDefaultParams() : nullptr;
    if (defaults == nullptr) {
        return nullptr;
    }
    // The device maker parses and checks the texts; an unusable channel number or RS485 address
    // comes back as null.
    auto device = LoggingInfoDevice::CreateFromParameters(ParameterOf(parameters, kParamChannelNumber),
                                                          ParameterOf(parameters, kParamRs485Address),
                                                          ParameterOf(parameters, kParamModbusAddress), definition);
    if (!device) {
        return nullptr;
    }
    // Read before the move below, which leaves device empty. Taking the number from the record
    // also spares a second parse of the text.
    const int channelNumber = device->GetChannelNumber();
    auto devices = std::make_unique<DeviceList>();
    devices->push_back(std::move(device));
    // The definition gives its baud rate as text, unlike the channel settings, so it must be
    // converted to a code here.
    return std::make_unique<LoggingInfoChannel>(channelNumber, ToBaudRateCode(&defaults->baudRate), kCommandIntervalMs,
                                                std::move(devices));
}

} // namespace tarn
