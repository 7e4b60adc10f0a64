/*
 * Holds the settings of one contact input, filled by the static Parse and read through const
 * getters.
 */
#pragma once

#include <memory>
#include <string>

namespace tarn {

class XmlNode;

// One watched digital contact input (`inputContact`).
class XmlDataInputContact
{
public:
    virtual ~XmlDataInputContact() = default;

    // Empty unless the element is named "inputContact".
    static std::unique_ptr<XmlDataInputContact> Parse(const XmlNode& node);

    // Also 0 when the attribute is missing or empty, so a 0 does not show that the file gave a
    // number.
    int GetNo() const { return no_; }
    const std::string& GetGroupName() const { return groupName_; }
    bool GetContactType() const { return contactType_; }
    const std::string& GetContactName() const { return contactName_; }
    bool IsEffective() const { return effective_; }
    int GetPriority() const { return priority_; }

private:
    int no_ = 0;
    std::string groupName_;
    bool contactType_ = false;
    std::string contactName_;
    // An entry that does not mention the flag counts as not effective.
    bool effective_ = false;
    int priority_ = 0;
};

} // namespace tarn
