/*
 * Builds the channel list from its element and answers questions about all channels together.
 * Parse keeps the channels that could be read, and the two queries ask each of them in turn,
 * storing nothing themselves.
 */
#include "config/xml_data_channel_list.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "config/xml_data_reader.h"

namespace tarn {
namespace {

const std::string kXmlMaxDeviceId = "maxDeviceId";

} // namespace

std::unique_ptr<XmlDataChannelList> XmlDataChannelList::Parse(const XmlNode& node)
{
    if (node.name != kXmlChannelList)
        return nullptr;
    auto list = std::make_unique<XmlDataChannelList>();
    // Taken as written; it is not compared with the device ids in the channels.
    XmlDataReader::ToIntIfNotEmpty(node.GetAttribute(kXmlMaxDeviceId), list->maxDeviceId_);
    for (const auto& child : node.children) {
        std::shared_ptr<XmlDataChannel> channel = XmlDataChannel::Parse(*child);
        // Keeps null out of the list, which is why the loops below use each channel without a
        // check.
        if (channel)
            list->channels_->push_back(std::move(channel));
    }
    return list;
}

bool XmlDataChannelList::HasAnyAddress() const
{
    for (const auto& channel : *channels_) {
        if (channel->HasAddresses())
            return true;
    }
    return false;
}

std::set<std::string> XmlDataChannelList::GetDeviceSettingFileNames() const
{
    std::set<std::string> names;
    for (const auto& channel : *channels_) {
        const std::set<std::string> channelNames = channel->GetDeviceSettingFileNames();
        names.insert(channelNames.begin(), channelNames.end());
    }
    return names;
}

} // namespace tarn
