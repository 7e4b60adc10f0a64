#pragma once

#include "config/xml_data_input_contact.h"

#include <memory>
#include <vector>

namespace tarn {

class XmlNode;

// The `contactList` section: the watched contact inputs in document order.
class XmlDataContactList
{
public:
    using InputContactList = std::vector<std::shared_ptr<XmlDataInputContact>>;

    virtual ~XmlDataContactList() = default;

    // Empty unless the element is named "contactList"; children that are no
    // input contact are skipped.
    static std::unique_ptr<XmlDataContactList> Parse(const XmlNode& node);

    const InputContactList& GetInputContacts() const { return *inputContacts_; }

private:
    std::unique_ptr<InputContactList> inputContacts_ = std::make_unique<InputContactList>();
};

} // namespace tarn
