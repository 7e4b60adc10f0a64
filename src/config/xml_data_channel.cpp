/*
 * Turns one channel element of the settings tree into an XmlDataChannel and derives the setting
 * file names from its addresses.
 */
#include "config/xml_data_channel.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"

namespace tarn {

std::unique_ptr<XmlDataChannel> XmlDataChannel::Parse(const XmlNode& node)
{
    if (node.name != kXmlChannel)
        return nullptr;
    // Fields start at the defaults from the header, so a missing child element leaves 0, an empty
    // string or an empty address list. Children with other names are ignored.
    auto channel = std::make_unique<XmlDataChannel>();
    XmlDataReader::ToIntIfNotEmpty(node.GetAttribute(kXmlChannelNo), channel->no_);
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        if (name == kXmlBaudRate) {
            XmlDataReader::ToIntIfNotEmpty(child->value, channel->baudRate_);
        } else if (name == kXmlReceptionInterval) {
            XmlDataReader::ToIntIfNotEmpty(child->value, channel->receptionInterval_);
        } else if (name == kXmlIpAddressSubnetAddress) {
            channel->ipAddressSubnetAddress_ = child->value;
        } else if (name == kXmlAddressList) {
            for (const auto& entry : child->children) {
                std::shared_ptr<XmlDataChannelAddress> address = XmlDataChannelAddress::Parse(*entry);
                if (address)
                    channel->addressList_->push_back(std::move(address));
            }
        }
    }
    return channel;
}

std::set<std::string> XmlDataChannel::GetDeviceSettingFileNames() const
{
    // The set removes duplicates: two addresses that both name "a" yield a single "a.xml".
    // Addresses without a file name contribute nothing.
    std::set<std::string> names;
    for (const auto& address : *addressList_) {
        if (!address->GetDeviceSettingFile().empty())
            names.insert(address->GetDeviceSettingFile() + ".xml");
    }
    return names;
}

} // namespace tarn
