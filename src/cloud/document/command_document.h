#pragma once

#include "cloud/document/command_detail_element.h"
#include "cloud/document/pv_xml_document.h"
#include "cloud/document/pv_xml_element.h"

#include <memory>
#include <string>

namespace tarn {

// A request: `commandRequest` (id, loggerId, plantId of the plant settings,
// empty when unknown) holding `command` and the given requestData element.
PVXMLDocumentPtr MakeCommandRequestDocument(const std::string& id, const std::string& command,
                                            PVXMLElementPtr requestData);

// A reply: `commandResponse` (id) holding `status`, then the detail and the
// responseData element when given.
PVXMLDocumentPtr MakeCommandResponseDocument(bool success, const std::string& id,
                                             std::shared_ptr<CommandDetailElement> detail,
                                             PVXMLElementPtr responseData);

} // namespace tarn
