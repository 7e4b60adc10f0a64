/*
 * Keeps copies of three identifying texts and writes them as attributes of the request's root. All
 * three are set even when empty, so an unknown logger or plant id appears as an empty attribute.
 */
#include "cloud/document/command_request_element.h"

#include "common/constants.h"

namespace tarn {

CommandRequestElement::CommandRequestElement(const std::string& id, const std::string& loggerId,
                                             const std::string& plantId)
    : id_(id), loggerId_(loggerId), plantId_(plantId)
{
}

CommandRequestElement::~CommandRequestElement() = default;

std::string CommandRequestElement::GetTagName() const
{
    return kCloudTagCommandRequest;
}

void CommandRequestElement::SetAttributes(Poco::XML::Element& element) const
{
    element.setAttribute(kCloudResponseId, id_);
    element.setAttribute(kCloudResponseLoggerId, loggerId_);
    element.setAttribute(kCloudResponsePlantId, plantId_);
}

} // namespace tarn
