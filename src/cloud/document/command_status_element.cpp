/*
 * Maps the outcome fixed at construction to one of two status texts and returns it as the
 * element's value.
 */
#include "cloud/document/command_status_element.h"

#include "common/constants.h"

namespace tarn {

CommandStatusElement::CommandStatusElement(bool success) : success_(success)
{
}

CommandStatusElement::~CommandStatusElement() = default;

std::string CommandStatusElement::GetTagName() const
{
    return kCloudStatus;
}

std::string CommandStatusElement::GetValue() const
{
    return success_ ? kCloudStatusSuccess : kCloudStatusFailure;
}

} // namespace tarn
