/*
 * Collects the numbered children of requestData into a map once, at construction, and answers
 * lookups from that map.
 */
#include "command/command_parameters.h"

#include "common/constants.h"
#include "common/xml_node.h"

namespace tarn {

CommandParameters::CommandParameters(const Poco::XML::Node* requestData)
{
    if (requestData == nullptr)
        return;
    // A temporary view: the texts are copied into values_, so requestData need not outlive this
    // constructor.
    const XmlNode tree(nullptr, requestData);
    for (const auto& child : tree.children) {
        const std::string number = child->GetAttribute(kCommandParameterX);
        if (!number.empty())
            values_[number] = child->value;
    }
}

CommandParameters::~CommandParameters() = default;

std::string CommandParameters::Get(int number) const
{
    // Keys are compared as text: 1 looks up "1" and does not find a child numbered "01".
    return Get(std::to_string(number));
}

std::string CommandParameters::Get(const std::string& number) const
{
    const auto found = values_.find(number);
    return found != values_.end() ? found->second : std::string();
}

} // namespace tarn
