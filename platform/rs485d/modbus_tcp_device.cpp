/*
 * Wraps the shared Modbus request handling in the seven-byte MBAP header of Modbus TCP. Answer
 * checks the header, passes the rest to ModbusPduServer and puts a new header before the result.
 * There is no check code here, so the only faults it shapes are an exception and a foreign unit
 * id.
 */
#include "modbus_tcp_device.h"

#include <cstdlib>

#include "modbus_pdu_server.h"

namespace tarn {
namespace rs485d {

namespace {
constexpr size_t kMbapLength = 7;
}

bool ModbusTcpDevice::Shapes(DeviceFault::Kind kind) const
{
    return kind == DeviceFault::Kind::Exception || kind == DeviceFault::Kind::OtherId;
}

bool ModbusTcpDevice::IsWrite(const std::vector<uint8_t>& request) const
{
    return request.size() > kMbapLength && ModbusPduServer::IsWriteFunction(request[kMbapLength]);
}

bool ModbusTcpDevice::Answer(const std::vector<uint8_t>& request, const DeviceFault* fault,
                             std::vector<uint8_t>& reply)
{
    reply.clear();
    // One byte beyond the header is required, so the function code can be read and the size minus
    // 6 below cannot wrap.
    if (request.size() < kMbapLength + 1) {
        return false;
    }
    const unsigned protocol = (static_cast<unsigned>(request[2]) << 8) | request[3];
    const size_t length = (static_cast<size_t>(request[4]) << 8) | request[5];
    // The length field counts from the unit id on: a 12-byte read request must say 6.
    if (protocol != 0 || length != request.size() - 6 || request[6] != unitId_) {
        return false;
    }
    const uint8_t* pdu = request.data() + kMbapLength;
    const size_t pduLength = request.size() - kMbapLength;
    std::vector<uint8_t> answer;
    if (fault != nullptr && fault->kind == DeviceFault::Kind::Exception) {
        // As the request is not processed, a write leaves the registers as they were.
        answer = ModbusPduServer::Exception(pdu[0], static_cast<uint8_t>(fault->value));
    } else if (!ModbusPduServer::Process(registers_, pdu, pduLength, answer)) {
        return false;
    }
    uint8_t unit = static_cast<uint8_t>(unitId_);
    if (fault != nullptr && fault->kind == DeviceFault::Kind::OtherId) {
        unit = fault->id.empty() ? static_cast<uint8_t>(unitId_ + 1) : static_cast<uint8_t>(std::atoi(fault->id.c_str()));
    }
    // The extra byte is the unit id. Reading one register gives a 4-byte answer, so the field says
    // 5.
    const size_t rest = answer.size() + 1;
    reply = {request[0], request[1], 0, 0, static_cast<uint8_t>(rest >> 8), static_cast<uint8_t>(rest & 0xFF), unit};
    reply.insert(reply.end(), answer.begin(), answer.end());
    return true;
}

} // namespace rs485d
} // namespace tarn
