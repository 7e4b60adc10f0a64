#pragma once

#include "common/xml_node.h"
#include "support/test_support.h"
#include "log/logger_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The log of one case: the expected line when the case names one, otherwise
// no line holding the word of that kind of message.
inline void ExpectLogLine(LogCapture& log, const std::string& message, const std::string& absentWord)
{
    if (message.empty())
        EXPECT_FALSE(log.Contains(absentWord)) << log.Text();
    else
        EXPECT_TRUE(log.Contains(message)) << log.Text();
}

// One case of a table that parses an inner text and reads one value of the
// result; message is the log line expected, empty for none.
template <typename Parsed, typename Value>
struct ReadCase
{
    using Getter = std::function<Value(const Parsed&)>;

    std::string inner;
    Getter get;
    Value expected;
    std::string message;
};

// Runs a table of ReadCase: parses each inner text, reads the value with get
// and checks the log.
template <typename Case, typename Parse>
void CheckReadCases(const std::vector<Case>& cases, Parse parse, const std::string& absentWord)
{
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.inner);
        LogCapture log;
        auto parsed = parse(c.inner);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(c.expected, c.get(*parsed));
        ExpectLogLine(log, c.message, absentWord);
    }
}

} // namespace test
} // namespace tarn
