#pragma once

#include "config/xml_data_channel_address.h"

#include <memory>
#include <set>
#include <string>

namespace tarn {

class XmlNode;

// One `channel` of `channelList`: an RS485 line (or, with number 4, the
// ECHONET Lite network) and the addresses polled on it.
class XmlDataChannel
{
public:
    using AddressList = XmlDataChannelAddress::AddressList;

    virtual ~XmlDataChannel() = default;

    // Empty unless the element is named "channel". Addresses that do not
    // parse are skipped.
    static std::unique_ptr<XmlDataChannel> Parse(const XmlNode& node);

    int GetNo() const { return no_; }
    int GetBaudRate() const { return baudRate_; }
    int GetReceptionInterval() const { return receptionInterval_; }
    const std::string& GetIpAddressSubnetAddress() const { return ipAddressSubnetAddress_; }
    // Always present, possibly empty.
    const AddressList& GetAddressList() const { return *addressList_; }
    bool HasAddresses() const { return !addressList_->empty(); }

    // deviceSettingFile + ".xml" of every address that names a file.
    std::set<std::string> GetDeviceSettingFileNames() const;

private:
    int no_ = 0;
    int baudRate_ = 0;
    int receptionInterval_ = 0;
    std::string ipAddressSubnetAddress_;
    std::unique_ptr<AddressList> addressList_ = std::make_unique<AddressList>();
};

} // namespace tarn
