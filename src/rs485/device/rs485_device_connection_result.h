#pragma once

namespace tarn {

// The outcome of a connection check of one device: its channel, its 485
// address, and whether it answered (false after a communication error).
class RS485DeviceConnectionResult
{
public:
    RS485DeviceConnectionResult(int channelNumber, int address, bool connected)
        : channelNumber_(channelNumber), address_(address), connected_(connected)
    {
    }
    virtual ~RS485DeviceConnectionResult() = default;

    int GetChannelNumber() const { return channelNumber_; }
    int GetAddress() const { return address_; }
    bool IsConnected() const { return connected_; }

private:
    int channelNumber_;
    int address_;
    bool connected_;
};

} // namespace tarn
