/*
 * Picks one of three frame protocol classes by comparing the protocol text with constants, then
 * hands the call on. Arguments and results pass through unchanged, so frame layout, check code and
 * parsing belong to the chosen class. The three methods repeat the same tests, and a protocol
 * added to one of them needs a branch in the others too, or its requests would be built while its
 * replies parse to null.
 */
#include "device/protocol/device_protocol_utility.h"

#include "common/constants.h"
#include "device/protocol/device_protocol_ascii.h"
#include "device/protocol/device_protocol_modbus_rtu.h"
#include "device/protocol/device_protocol_modbus_tcp.h"

namespace tarn {

std::shared_ptr<ByteDataHolder> DeviceProtocolUtility::BuildRequest(DeviceOperationInterface& device,
                                                                    const std::string& protocol,
                                                                    const std::string& checkName,
                                                                    const QueryInterface& query,
                                                                    const VariableList& fields)
{
    if (protocol == kProtocolModbusRtu) {
        return DeviceProtocolModbusRTU::BuildRequest(device, protocol, checkName, query, fields);
    }
    if (protocol == kProtocolModbusTcp) {
        return DeviceProtocolModbusTCP::BuildRequest(device, protocol, checkName, query, fields);
    }
    if (protocol == kProtocolAscii) {
        return DeviceProtocolASCII::BuildRequest(device, protocol, checkName, query, fields);
    }
    // An unknown protocol yields a null pointer, not a block of length 0, so callers must test it
    // before reading the two length bytes.
    return nullptr;
}

// The first frame byte is zeroed by the protocol class, not here. It lies at index 2 of the block,
// behind the length bytes.
std::shared_ptr<ByteDataHolder> DeviceProtocolUtility::BuildRequestSC(DeviceOperationInterface& device,
                                                                      const std::string& protocol,
                                                                      const std::string& checkName,
                                                                      const QueryInterface& query,
                                                                      const VariableList& fields)
{
    if (protocol == kProtocolModbusRtu) {
        return DeviceProtocolModbusRTU::BuildRequestSC(device, protocol, checkName, query, fields);
    }
    if (protocol == kProtocolModbusTcp) {
        return DeviceProtocolModbusTCP::BuildRequestSC(device, protocol, checkName, query, fields);
    }
    if (protocol == kProtocolAscii) {
        return DeviceProtocolASCII::BuildRequestSC(device, protocol, checkName, query, fields);
    }
    return nullptr;
}

std::shared_ptr<FrameParseResult> DeviceProtocolUtility::ParseResponse(const DeviceOperationInterface& device,
                                                                       const std::string& protocol,
                                                                       const std::string& checkName,
                                                                       const unsigned char* data, size_t length,
                                                                       const VariableList& fields, int baseAddress)
{
    if (protocol == kProtocolModbusRtu) {
        return DeviceProtocolModbusRTU::ParseResponse(device, protocol, checkName, data, length, fields);
    }
    if (protocol == kProtocolModbusTcp) {
        return DeviceProtocolModbusTCP::ParseResponse(device, protocol, checkName, data, length, fields);
    }
    if (protocol == kProtocolAscii) {
        // Text replies are cut into fields by variable address, so this walk needs to know where
        // the addresses start; the Modbus walks take no such argument.
        return DeviceProtocolASCII::ParseResponse(device, protocol, checkName, data, length, fields, baseAddress);
    }
    // Response::CheckResponse treats null like a failed check and reports a parse error.
    return nullptr;
}

} // namespace tarn
