/*
 * Looks up one DOM node by path and returns its inner text; a null start node, no match and a Poco
 * exception all give an empty string, and only the exception is logged.
 */
#include "common/xml_util.h"

#include "log/logger_log.h"

#include <Poco/DOM/Node.h>
#include <Poco/Exception.h>

namespace tarn {
namespace {

const std::string kTag = "XmlUtil";

} // namespace

std::string XmlUtil::GetNodeText(const Poco::XML::Node* node, const std::string& path)
{
    if (node == nullptr)
        return std::string();
    try {
        // The returned pointer belongs to the document, so it is not released here.
        const Poco::XML::Node* found = node->getNodeByPath(path);
        return found != nullptr ? found->innerText() : std::string();
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "GetNodeText failed [" + path + "] [" + e.displayText() + "]");
        return std::string();
    }
}

} // namespace tarn
