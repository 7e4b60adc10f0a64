/*
 * A leaf element that keeps its own copy of the command name and returns it as its text.
 */
#include "cloud/document/command_element.h"

#include "common/constants.h"

namespace tarn {

CommandElement::CommandElement(const std::string& name) : name_(name)
{
}

CommandElement::~CommandElement() = default;

std::string CommandElement::GetTagName() const
{
    return kCloudTagCommand;
}

std::string CommandElement::GetValue() const
{
    return name_;
}

} // namespace tarn
