/*
 * Builds and edits the byte block that carries one channel's request to the RS485 daemon. The
 * constructor sizes the block from the access kind and fills the prefix; after that the slot
 * getters hand out pointers into it and the two writers change it in place. Offsets come from
 * AccessBlockLayout, so a layout change belongs there. An object of an unknown kind has no bytes:
 * its getters give null and its writers give false.
 */
#include "rs485/device_com_process_access_data.h"

#include <cstring>

#include "log/logger_log.h"
#include "rs485/access_block_layout.h"

namespace tarn {

namespace {
const std::string kTag = "DeviceComProcessAccessData";
// The 2-byte frame length and at least one frame byte.
constexpr int kMinCommandLength = 3;
}

DeviceComProcessAccessData::DeviceComProcessAccessData(int channelNumber, int accessKind)
    : channelNumber_(channelNumber), accessKind_(accessKind)
{
    // Length 0 marks a kind without a layout. data_ then stays null and length_ 0, and the methods
    // below test data_ before they touch a byte.
    const size_t length = AccessBlockLayout::BlockLength(accessKind);
    if (length == 0) {
        return;
    }
    data_ = std::make_unique<unsigned char[]>(length);
    std::memset(data_.get(), 0, length);
    length_ = static_cast<int>(length);
    AccessBlockLayout::WriteLe32(data_.get() + AccessBlockLayout::kLengthOffset, static_cast<uint32_t>(length));
    AccessBlockLayout::WriteLe32(data_.get() + AccessBlockLayout::kChannelOffset, static_cast<uint32_t>(channelNumber));
    data_[AccessBlockLayout::kKindOffset] = static_cast<unsigned char>(accessKind);
}

DeviceComProcessAccessData::~DeviceComProcessAccessData() = default;

std::unique_ptr<DeviceComProcessAccessData> DeviceComProcessAccessData::Clone() const
{
    // The constructor allocates by kind, so both blocks have the same length and length_ fits the
    // copy too.
    auto copy = std::make_unique<DeviceComProcessAccessData>(channelNumber_, accessKind_);
    if (data_ && copy->data_) {
        std::memcpy(copy->data_.get(), data_.get(), static_cast<size_t>(length_));
    }
    return copy;
}

// The offset counts only when found is true. The pointer still belongs to this object and must not
// outlive it.
unsigned char* DeviceComProcessAccessData::SlotAt(bool found, size_t offset)
{
    return found && data_ ? data_.get() + offset : nullptr;
}

unsigned char* DeviceComProcessAccessData::GetPortParamSlot(int address)
{
    size_t offset = 0;
    const bool found = AccessBlockLayout::PortParamSlotOffset(accessKind_, address, offset);
    return SlotAt(found, offset);
}

unsigned char* DeviceComProcessAccessData::GetNetworkSlot(int address)
{
    size_t offset = 0;
    const bool found = AccessBlockLayout::NetworkSlotOffset(accessKind_, address, offset);
    return SlotAt(found, offset);
}

unsigned char* DeviceComProcessAccessData::GetDeviceSlot(int address)
{
    size_t offset = 0;
    const bool found = AccessBlockLayout::DeviceSlotOffset(accessKind_, address, offset);
    return SlotAt(found, offset);
}

bool DeviceComProcessAccessData::WriteChannelHeader(int baudRateCode)
{
    if (accessKind_ != AccessBlockLayout::kSerialKind || !data_) {
        return false;
    }
    AccessBlockLayout::WriteLe32(data_.get() + AccessBlockLayout::kHeaderChannelOffset,
                                 static_cast<uint32_t>(channelNumber_));
    data_[AccessBlockLayout::kHeaderBaudOffset] = static_cast<unsigned char>(baudRateCode);
    return true;
}

bool DeviceComProcessAccessData::SetCommandData(int address, const unsigned char* bytes, int length)
{
    if (!data_) {
        return false;
    }
    if (!AccessBlockLayout::IsAddress(address) || bytes == nullptr || length < kMinCommandLength ||
        length > static_cast<int>(AccessBlockLayout::kFrameAreaSize)) {
        LoggerLog::Debug(kTag, "Command data refused [" + std::to_string(address) + "] [" + std::to_string(length) +
                                   "]");
        return false;
    }
    // With address 5, entry 5 gets the byte 5 in both slots and the other entries get 0, which
    // also disables entries that were enabled in the cloned block.
    for (int a = AccessBlockLayout::kFirstAddress; a <= AccessBlockLayout::kLastAddress; ++a) {
        size_t line = 0;
        size_t device = 0;
        // The lookup results are not tested, because the loop stays inside the address range and
        // data_ exists only for a known kind.
        AccessBlockLayout::LineSlotOffset(accessKind_, a, line);
        AccessBlockLayout::DeviceSlotOffset(accessKind_, a, device);
        const unsigned char enabled = a == address ? static_cast<unsigned char>(address) : 0;
        data_[line] = enabled;
        data_[device] = enabled;
        // The daemon may read any entry's frame area: the bytes stand in all.
        std::memcpy(data_.get() + device + 1, bytes, static_cast<size_t>(length));
    }
    return true;
}

} // namespace tarn
