/*
 * Adds its children in the constructor, code before message, and leaves out an empty text. With
 * both texts empty the element keeps its tag but has no children.
 */
#include "cloud/document/command_detail_element.h"

#include "cloud/document/simple_element.h"
#include "common/constants.h"

namespace tarn {

CommandDetailElement::CommandDetailElement(const std::string& code, const std::string& message)
{
    if (!code.empty())
        AddChild(std::make_shared<SimpleElement>(kCloudDetailCode, code));
    if (!message.empty())
        AddChild(std::make_shared<SimpleElement>(kCloudDetailMessage, message));
}

CommandDetailElement::~CommandDetailElement() = default;

std::string CommandDetailElement::GetTagName() const
{
    return kCloudDetailDetail;
}

} // namespace tarn
