/*
 * Encodes one device's settings into its slot of the access block, in a serial or a network form.
 * Both writers put the address in byte 0; the serial one packs its codes through LineByte and
 * TimingByte. No state is kept between calls.
 */
#include "rs485/rs485_device_set_port_params_utility.h"

#include <algorithm>
#include <cstring>

#include "rs485/access_block_layout.h"
#include "rs485/logging_info_device.h"

namespace tarn {

namespace {
// The IP text and its terminating zero must fit bytes 1 to 18; a longer text
// is left out rather than cut.
constexpr size_t kMaxIpText = 16;
constexpr size_t kIpOffset = 1;
constexpr size_t kPortOffset = 19;
constexpr size_t kUnitIdOffset = 23;
constexpr size_t kNetworkTimeoutOffset = 27;
}

uint8_t RS485DeviceSetPortParamsUtility::LineByte(int dataBitsCode, int stopBitsCode, int parityCode)
{
    // Each setting has its own bits, and an unknown code leaves them zero. Codes 3 and 1 with even
    // parity give 0x03 | 0x04 | 0x10 = 0x17.
    uint8_t line = 0;
    if (dataBitsCode >= 0 && dataBitsCode <= 3) {
        line |= static_cast<uint8_t>(dataBitsCode);
    }
    if (stopBitsCode == 1) {
        line |= 0x04;
    } else if (stopBitsCode == 2) {
        line |= 0x08;
    }
    if (parityCode == LoggingInfoDevice::kParityEven) {
        line |= 0x10;
    } else if (parityCode == LoggingInfoDevice::kParityOdd) {
        line |= 0x30;
    }
    return line;
}

uint8_t RS485DeviceSetPortParamsUtility::TimingByte(int comInterval, int comIntervalUnit)
{
    // Widened to 64 bits so that adding 1 to the largest int cannot overflow. Interval 9 in unit 0
    // gives 10 * 50 / 4 = 125; interval 20 gives 1050 / 4 = 262, stored as 255.
    int64_t t = static_cast<int64_t>(comInterval) + 1;
    if (comIntervalUnit == 0) {
        t *= 50;
    }
    t /= 4;
    return static_cast<uint8_t>(std::clamp<int64_t>(t, 0, 255));
}

void RS485DeviceSetPortParamsUtility::SetPortParams(unsigned char* slot, const LoggingInfoDevice& device)
{
    if (slot == nullptr) {
        return;
    }
    slot[0] = static_cast<unsigned char>(device.GetRs485Address());
    slot[1] = LineByte(device.GetDataBitsCode(), device.GetStopBitsCode(), device.GetParityCode());
    AccessBlockLayout::WriteLe16(slot + 2, device.GetResponseTimeout());
    slot[4] = device.GetDelimiterType();
    slot[5] = device.GetByteAfterDelimiter();
    slot[6] = TimingByte(device.GetComInterval(), device.GetComIntervalUnit());
}

void RS485DeviceSetPortParamsUtility::SetNetworkParams(unsigned char* slot, const LoggingInfoDevice& device)
{
    if (slot == nullptr) {
        return;
    }
    slot[0] = static_cast<unsigned char>(device.GetRs485Address());
    const std::string& ip = device.GetIpAddress();
    // Clearing all 18 bytes removes an earlier text and leaves two zeros after one of 16
    // characters; a longer text leaves the field empty.
    std::memset(slot + kIpOffset, 0, kPortOffset - kIpOffset);
    if (ip.size() <= kMaxIpText) {
        std::memcpy(slot + kIpOffset, ip.c_str(), ip.size());
    }
    AccessBlockLayout::WriteLe32(slot + kPortOffset, static_cast<uint32_t>(device.GetTcpPort()));
    AccessBlockLayout::WriteLe32(slot + kUnitIdOffset, static_cast<uint32_t>(device.GetUnitId()));
    AccessBlockLayout::WriteLe16(slot + kNetworkTimeoutOffset, device.GetResponseTimeout());
}

} // namespace tarn
