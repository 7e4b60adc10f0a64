#pragma once

#include "config/xml_data_channel.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarn {

class XmlNode;

// The `channelList` section: the channels in document order and the largest
// device number handed out so far.
class XmlDataChannelList
{
public:
    using ChannelList = std::vector<std::shared_ptr<XmlDataChannel>>;

    virtual ~XmlDataChannelList() = default;

    // Empty unless the element is named "channelList". Children that are no
    // channel are skipped.
    static std::unique_ptr<XmlDataChannelList> Parse(const XmlNode& node);

    const ChannelList& GetChannelList() const { return *channels_; }
    int GetMaxDeviceId() const { return maxDeviceId_; }

    // True when some channel has an address.
    bool HasAnyAddress() const;
    // The union of the channels' definition file names.
    std::set<std::string> GetDeviceSettingFileNames() const;

private:
    std::unique_ptr<ChannelList> channels_ = std::make_unique<ChannelList>();
    int maxDeviceId_ = 0;
};

} // namespace tarn
