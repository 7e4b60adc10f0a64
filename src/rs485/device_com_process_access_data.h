#pragma once

#include <cstddef>
#include <memory>

namespace tarn {

// The access block of one channel: the request block sent to the RS485
// daemon, with a line-parameter slot and a device slot per RS485 address.
// Created zero-filled with its prefix (length, channel number, kind), which
// never changes afterwards. A kind other than 1 and 2 leaves it without a
// block.
class DeviceComProcessAccessData
{
public:
    DeviceComProcessAccessData(int channelNumber, int accessKind);
    virtual ~DeviceComProcessAccessData();

    DeviceComProcessAccessData(const DeviceComProcessAccessData&) = delete;
    DeviceComProcessAccessData& operator=(const DeviceComProcessAccessData&) = delete;

    // A new block for the same channel and kind holding a copy of the bytes.
    std::unique_ptr<DeviceComProcessAccessData> Clone() const;

    // Prepares the block (a clone of a channel's block) for one command
    // frame: bytes laid out like a device slot's frame area (a 16-bit frame
    // length, then the frame with its check code) go into the frame area of
    // every device slot, and only the entry of the address stays enabled
    // (its address byte in both of its slots, 0 in every other entry). False,
    // the block unchanged, for an address outside 1 to 31, fewer than 3 or
    // more than 128 bytes, or a block of another kind.
    bool SetCommandData(int address, const unsigned char* bytes, int length);

    // Kind 1: the channel header (channel number, baud-rate code) before an
    // exchange. False for another kind.
    bool WriteChannelHeader(int baudRateCode);

    // The slots of an address; null outside 1 to 31 or for the other kind.
    unsigned char* GetPortParamSlot(int address);
    unsigned char* GetNetworkSlot(int address);
    unsigned char* GetDeviceSlot(int address);

    unsigned char* GetData() { return data_.get(); }
    const unsigned char* GetData() const { return data_.get(); }
    int GetLength() const { return length_; }
    int GetChannelNumber() const { return channelNumber_; }
    int GetAccessKind() const { return accessKind_; }

private:
    unsigned char* SlotAt(bool found, size_t offset);

    std::unique_ptr<unsigned char[]> data_;
    int length_ = 0;
    int channelNumber_;
    int accessKind_;
};

} // namespace tarn
