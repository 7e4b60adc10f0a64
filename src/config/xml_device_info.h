#pragma once

#include <cstdint>
#include <string>

namespace tarn {

// A short record of one configured device address, listed for commands and
// the maintenance page. The state is set by whoever asks the device.
class XmlDeviceInfo
{
public:
    XmlDeviceInfo(const std::string& deviceName, int channelNo, int addressNo, const std::string& type)
        : deviceName_(deviceName), channelNo_(channelNo), addressNo_(addressNo), type_(type)
    {
    }
    virtual ~XmlDeviceInfo() = default;

    const std::string& GetDeviceName() const { return deviceName_; }
    int GetChannelNo() const { return channelNo_; }
    int GetAddressNo() const { return addressNo_; }
    const std::string& GetType() const { return type_; }
    uint32_t GetState() const { return state_; }
    void SetState(uint32_t state) { state_ = state; }

private:
    std::string deviceName_;
    int channelNo_ = 0;
    int addressNo_ = 0;
    std::string type_;
    uint32_t state_ = 0;
};

} // namespace tarn
