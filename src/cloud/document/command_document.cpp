/*
 * Assembles the element trees of the two message kinds, request and reply. Each function creates
 * the root with its identifying attributes, appends the children in the order they are to appear,
 * and wraps the root in a document that the caller then owns.
 */
#include "cloud/document/command_document.h"

#include "cloud/document/command_element.h"
#include "cloud/document/command_request_element.h"
#include "cloud/document/command_response_element.h"
#include "cloud/document/command_status_element.h"
#include "config/system_setting_xml_manager.h"

namespace tarn {

PVXMLDocumentPtr MakeCommandRequestDocument(const std::string& id, const std::string& command,
                                            PVXMLElementPtr requestData)
{
    // One snapshot, so both identities come from the same settings.
    const SystemSettingXmlManager::ModelPtr settings = SystemSettingXmlManager::GetInstance()->GetModel();
    auto root = std::make_shared<CommandRequestElement>(id, settings->GetLoggerId(), settings->GetPlantId());
    root->AddChild(std::make_shared<CommandElement>(command));
    root->AddChild(std::move(requestData));
    return std::make_unique<PVXMLDocument>(root);
}

PVXMLDocumentPtr MakeCommandResponseDocument(bool success, const std::string& id,
                                             std::shared_ptr<CommandDetailElement> detail,
                                             PVXMLElementPtr responseData)
{
    auto root = std::make_shared<CommandResponseElement>(id);
    root->AddChild(std::make_shared<CommandStatusElement>(success));
    // The detail and the response data are optional and are passed on without a null test here.
    // The status comes first in either case, so the order is status, detail, data.
    root->AddChild(std::move(detail));
    root->AddChild(std::move(responseData));
    return std::make_unique<PVXMLDocument>(root);
}

} // namespace tarn
