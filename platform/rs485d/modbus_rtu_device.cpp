/*
 * Wraps the shared Modbus request handling in RTU framing: a slave id in front and a CRC-16
 * behind. Answer checks the frame, lets ModbusPduServer work on the part between, then frames the
 * result and applies the fault to it. A false return means that nothing is sent.
 */
#include "modbus_rtu_device.h"

#include <cstdlib>

#include "check_code.h"
#include "modbus_pdu_server.h"

namespace tarn {
namespace rs485d {

bool ModbusRtuDevice::Shapes(DeviceFault::Kind kind) const
{
    // These are the kinds that Answer applies itself; it ignores a fault of another kind.
    return kind == DeviceFault::Kind::BadCheck || kind == DeviceFault::Kind::Exception ||
           kind == DeviceFault::Kind::OtherId;
}

bool ModbusRtuDevice::IsWrite(const std::vector<uint8_t>& request) const
{
    return request.size() > 1 && ModbusPduServer::IsWriteFunction(request[1]);
}

bool ModbusRtuDevice::Answer(const std::vector<uint8_t>& request, const DeviceFault* fault,
                             std::vector<uint8_t>& reply)
{
    reply.clear();
    if (request.size() < 4 || !CheckCode::HasValidCrc16(request)) {
        return false;
    }
    const int slave = request[0];
    if (slave != 0 && slave != slave_) {
        return false;
    }
    const uint8_t* pdu = request.data() + 1;
    // One id byte and two CRC bytes come off, so the minimum of 4 leaves a function code.
    const size_t pduLength = request.size() - 3;
    std::vector<uint8_t> answer;
    if (fault != nullptr && fault->kind == DeviceFault::Kind::Exception) {
        // The exception replaces the processing, so a write request changes no register.
        answer = ModbusPduServer::Exception(pdu[0], static_cast<uint8_t>(fault->value));
    } else if (!ModbusPduServer::Process(registers_, pdu, pduLength, answer)) {
        return false;
    }
    // Tested only after Process, so that a broadcast write has taken effect by now.
    if (slave == 0) {
        return false;
    }
    uint8_t id = static_cast<uint8_t>(slave_);
    if (fault != nullptr && fault->kind == DeviceFault::Kind::OtherId) {
        id = fault->id.empty() ? static_cast<uint8_t>(slave_ + 1) : static_cast<uint8_t>(std::atoi(fault->id.c_str()));
    }
    reply.push_back(id);
    reply.insert(reply.end(), answer.begin(), answer.end());
    CheckCode::AppendCrc16(reply);
    if (fault != nullptr && fault->kind == DeviceFault::Kind::BadCheck) {
        // Inverting the last CRC byte after it is computed guarantees a mismatch.
        reply.back() ^= 0xFF;
    }
    return true;
}

} // namespace rs485d
} // namespace tarn
