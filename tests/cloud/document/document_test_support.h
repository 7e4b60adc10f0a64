#pragma once

#include "common/time_stamp.h"
#include "common/xml_node.h"
#include "config/system_setting_xml_manager.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <Poco/Timestamp.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Helpers of the document tests, which need no cloud stand-in or network.

namespace tarn {
namespace test {

// 2023-11-14 22:13:20 UTC plus the given seconds.
inline TimeStampPtr FixedTime(int plusSeconds = 0)
{
    return std::make_shared<TimeStamp>(Poco::Timestamp::fromEpochTime(1700000000 + plusSeconds));
}

// The attribute value "*" in an expected tree stands for any value (a time
// of building, say).
inline bool SameAttributes(const XmlNode::AttributeMap& expected, const XmlNode::AttributeMap& actual)
{
    if (expected.size() != actual.size())
        return false;
    for (const auto& attribute : expected) {
        const auto found = actual.find(attribute.first);
        if (found == actual.end() || (attribute.second != "*" && attribute.second != found->second))
            return false;
    }
    return true;
}

inline std::string NodeDifference(const XmlNode& expected, const XmlNode& actual, const std::string& where)
{
    const std::string here = where + "/" + expected.name;
    if (expected.name != actual.name)
        return here + ": element named [" + actual.name + "]";
    if (!SameAttributes(expected.attributes, actual.attributes)) {
        std::string attributes;
        for (const auto& attribute : actual.attributes)
            attributes += " " + attribute.first + "=[" + attribute.second + "]";
        return here + ": attributes" + attributes;
    }
    if (expected.children.size() != actual.children.size())
        return here + ": " + std::to_string(actual.children.size()) + " children";
    // Pretty printing puts white space between children; only leaf texts count.
    if (expected.children.empty() && expected.value != actual.value)
        return here + ": text [" + actual.value + "]";
    for (std::size_t i = 0; i < expected.children.size(); ++i) {
        const std::string difference = NodeDifference(*expected.children[i], *actual.children[i], here);
        if (!difference.empty())
            return difference;
    }
    return std::string();
}

// Empty when both texts parse into the same tree (names, attributes in any
// order, leaf texts); otherwise where they differ. An expected attribute
// value "*" matches any value.
inline std::string TreeDifference(const std::string& expectedXml, const std::string& actualXml)
{
    std::string error;
    const XmlNodePtr expected = XmlNode::ParseText(expectedXml, &error, false);
    if (!expected)
        return "expected text does not parse: " + error;
    const XmlNodePtr actual = XmlNode::ParseText(actualXml, &error, false);
    if (!actual)
        return "written text does not parse: " + error;
    return NodeDifference(*expected, *actual, std::string());
}

// Runs xmllint --noout on the files; empty when every one is well-formed,
// otherwise what xmllint said.
inline std::string XmllintErrors(const std::vector<std::string>& files)
{
    std::vector<std::string> arguments{"--noout"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    Poco::Pipe errors;
    Poco::ProcessHandle process = Poco::Process::launch("xmllint", arguments, nullptr, nullptr, &errors);
    Poco::PipeInputStream in(errors);
    std::string said;
    Poco::StreamCopier::copyToString(in, said);
    const int exitCode = process.wait();
    if (exitCode == 0 && said.empty())
        return std::string();
    return "xmllint exit " + std::to_string(exitCode) + ": " + said;
}

// Takes the plant settings of the text over as the process-wide settings.
inline bool LoadSettings(const std::string& loggerXml)
{
    return SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseText(loggerXml));
}

} // namespace test
} // namespace tarn
