#pragma once

// Builds definition elements and variables the way a loaded definition file
// would, and captures log lines, for the tests of the variable factory, the
// text-coded and bit field types, and the variable and structure containers.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/xml_node.h"
#include "device/variable/variable_info_creator.h"
#include "device/variable/variableinformation.h"
#include "log/logger_log.h"
#include "support/test_support.h"

namespace tarn {
namespace test {

using AttributeList = std::vector<std::pair<std::string, std::string>>;

inline std::unique_ptr<XmlNode> Element(const std::string& name, const AttributeList& attributes)
{
    auto node = std::make_unique<XmlNode>(name);
    for (const auto& attribute : attributes) {
        node->SetAttribute(attribute.first, attribute.second);
    }
    return node;
}

// A variable of that type made by the factory from a VariableInfo element
// with Name "Value", Unit "kW", MeasurementId "103202", the address and the
// further attributes given.
inline std::shared_ptr<Variableinformation> MakeTyped(const std::string& type, int address,
                                                      AttributeList attributes = {})
{
    attributes.insert(attributes.begin(), {{"Type", type},
                                           {"Name", "Value"},
                                           {"Unit", "kW"},
                                           {"MeasurementId", "103202"},
                                           {"Address", std::to_string(address)}});
    return VariableInfoCreator::Create(*Element("lggrdev:VariableInfo", attributes));
}

// The tree of a definition fragment; the lggrdev prefix is declared on the root.
inline XmlNodePtr ParseDefinition(const std::string& root, const std::string& body)
{
    return XmlNode::ParseText("<" + root + " xmlns:lggrdev=\"urn:tarn:test\">" + body + "</" + root + ">");
}

} // namespace test
} // namespace tarn
