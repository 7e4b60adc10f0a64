/*
 * Judges a cloud reply and gives access to its XML. ParseResponse stores the text, builds a tree
 * from the commandResponse root and sets the success flag; until it is called the result counts as
 * no success. GetResponseData works from the stored text alone, parsing it again at each call, and
 * changes no member. The exchange status given to the constructor is kept apart from the verdict
 * on the reply.
 */
#include "cloud/send_request_result.h"

#include "common/constants.h"
#include "common/xml_node.h"
#include "log/logger_log.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>

namespace tarn {

const std::string SendRequestResult::kTag = "SendRequestResult";

namespace {

// Through XmlNode's parser settings: UTF-8, nothing fetched from outside, a
// document type (and so any entity of its own) refused.
Poco::AutoPtr<Poco::XML::Document> ParseReply(const std::string& reply, std::string& error)
{
    return XmlNode::ParseDocumentText(reply, &error);
}

const Poco::XML::Node* FirstStatus(const Poco::XML::Node& response)
{
    // Only direct child elements count, so white-space text nodes and a status nested deeper are
    // passed over.
    for (const Poco::XML::Node* child = response.firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->nodeType() == Poco::XML::Node::ELEMENT_NODE && child->nodeName() == kCloudStatus)
            return child;
    }
    return nullptr;
}

} // namespace

SendRequestResult::SendRequestResult(int status) : status_(status)
{
}

SendRequestResult::~SendRequestResult() = default;

void SendRequestResult::ParseResponse(const std::string& reply)
{
    reply_ = reply;
    // Cleared before parsing, so an early return or an exception leaves no verdict or tree from a
    // previous reply.
    success_ = false;
    parsedReply_.reset();
    try {
        std::string error;
        Poco::AutoPtr<Poco::XML::Document> document = ParseReply(reply_, error);
        if (document.isNull()) {
            LoggerLog::Warn(kTag, "Server response xml parse error. [" + error + "] Response:[" + reply_ + "]");
            return;
        }
        const Poco::XML::Node* response = document->getNodeByPath(kCloudResponsePath);
        if (response == nullptr)
            return;
        // Kept whatever the status says, so the content of a refusal can be read too.
        parsedReply_ = std::make_unique<XmlNode>(nullptr, response);
        const Poco::XML::Node* status = FirstStatus(*response);
        // The whole inner text must match: SUCCESS with a space or line break around it is no
        // success. Where two status elements differ, the first decides.
        success_ = status != nullptr && status->innerText() == kCloudStatusSuccess;
    } catch (const Poco::Exception& e) {
        success_ = false;
        LoggerLog::Warn(kTag, "Server response xml parse error. [" + e.displayText() + "] Response:[" + reply_ + "]");
    } catch (const std::exception& e) {
        success_ = false;
        LoggerLog::Warn(kTag,
                        "Server response xml parse error. [" + std::string(e.what()) + "] Response:[" + reply_ + "]");
    }
}

bool SendRequestResult::IsSuccess() const
{
    return success_;
}

int SendRequestResult::GetStatus() const
{
    return status_;
}

const std::string& SendRequestResult::GetReply() const
{
    return reply_;
}

const XmlNode* SendRequestResult::GetParsedReply() const
{
    return parsedReply_.get();
}

std::unique_ptr<XmlNode> SendRequestResult::GetResponseData(const std::string& path) const
{
    try {
        std::string error;
        Poco::AutoPtr<Poco::XML::Document> document = ParseReply(reply_, error);
        if (document.isNull()) {
            LoggerLog::Warn(kTag, "Server response xml parse error. [" + error + "]");
            return nullptr;
        }
        const Poco::XML::Node* node = document->getNodeByPath(kCloudResponseDataPath + path);
        // A Poco node path can also lead to an attribute; only an element is turned into a tree
        // here.
        if (node == nullptr || node->nodeType() != Poco::XML::Node::ELEMENT_NODE)
            return nullptr;
        return std::make_unique<XmlNode>(nullptr, node);
    } catch (const Poco::Exception& e) {
        LoggerLog::Warn(kTag, "Server response xml parse error. [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Warn(kTag, "Server response xml parse error. [" + std::string(e.what()) + "]");
    }
    return nullptr;
}

} // namespace tarn
