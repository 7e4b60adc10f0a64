#pragma once

#include "cloud/document/pv_xml_document.h"

#include <memory>
#include <string>

namespace tarn {

// The holder of one cloud document: every command returns its reply in
// one, and a request to the cloud is held in a SendRequestCommand.
class SendReplyCommand
{
public:
    explicit SendReplyCommand(PVXMLDocumentPtr document);
    virtual ~SendReplyCommand();

    SendReplyCommand(const SendReplyCommand&) = delete;
    SendReplyCommand& operator=(const SendReplyCommand&) = delete;

    // The document's text (PVXMLDocument::ToString, which may raise an XML
    // library error); empty without a document.
    std::string ToString() const;

private:
    PVXMLDocumentPtr document_;
};

using SendReplyCommandPtr = std::shared_ptr<SendReplyCommand>;

} // namespace tarn
