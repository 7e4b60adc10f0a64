#pragma once

#include <string>

namespace Poco {
namespace XML {
class Node;
}
} // namespace Poco

namespace tarn {

// Text of a DOM node found by path.
class XmlUtil
{
public:
    virtual ~XmlUtil() = default;

    // The inner text of the node at path (the XML library's DOM path syntax)
    // below node; empty when node is null or nothing is found there.
    static std::string GetNodeText(const Poco::XML::Node* node, const std::string& path);
};

} // namespace tarn
