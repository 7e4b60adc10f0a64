#pragma once

#include "common/xml_node.h"
#include "support/test_support.h"
#include "log/logger_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace tarn {
namespace test {

// The tree of an XML text; null when it does not parse.
inline XmlNodePtr ParseXml(const std::string& text)
{
    return XmlNode::ParseText(text);
}

// Empty when both trees hold the same elements, attributes and leaf texts;
// otherwise the path of the first difference. Texts of elements with
// children are layout only and not compared.
inline std::string DiffTrees(const XmlNode& a, const XmlNode& b, const std::string& path = "")
{
    const std::string here = path + "/" + a.name;
    if (a.name != b.name)
        return here + " name " + b.name;
    if (a.attributes != b.attributes)
        return here + " attributes";
    if (a.children.size() != b.children.size())
        return here + " child count";
    if (a.children.empty() && a.value != b.value)
        return here + " value [" + a.value + "] [" + b.value + "]";
    for (size_t i = 0; i < a.children.size(); ++i) {
        std::string diff = DiffTrees(*a.children[i], *b.children[i], here);
        if (!diff.empty())
            return diff;
    }
    return std::string();
}

} // namespace test
} // namespace tarn
