#pragma once

// Field lists, definitions and frame helpers for the tests of the frame
// protocols. Fields are made by the variable factory from VariableInfo
// elements, as a loaded definition makes them.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/byte_data_holder.h"
#include "common/xml_node.h"
#include "device/device_definition_interface.h"
#include "device/fake_device.h"
#include "device/protocol/frame_parse_result.h"
#include "device/variable/variable_info_creator.h"
#include "device/variable/variableinformation.h"
#include "device/variable_maker.h"
#include "device/variables.h"
#include "support/test_support.h"

namespace tarn {
namespace test {

using AttributeList = std::vector<std::pair<std::string, std::string>>;

struct FieldSpec
{
    std::string name;
    std::string type;
    AttributeList attributes;
};

inline std::shared_ptr<Variableinformation> MakeField(const FieldSpec& spec)
{
    XmlNode element("lggrdev:VariableInfo");
    element.SetAttribute("Name", spec.name);
    element.SetAttribute("Type", spec.type);
    for (const auto& attribute : spec.attributes) {
        element.SetAttribute(attribute.first, attribute.second);
    }
    auto field = VariableInfoCreator::Create(element);
    EXPECT_TRUE(field) << "field not accepted by the factory: " << spec.name << " " << spec.type;
    return field;
}

inline VariableList MakeFields(const std::vector<FieldSpec>& specs)
{
    VariableList fields;
    for (const auto& spec : specs) {
        fields.push_back(MakeField(spec));
    }
    return fields;
}

// Modbus RTU layouts.
inline VariableList RtuReadRequest()
{
    return MakeFields({{"SlaveAddress", "char", {}},
                       {"Function", "char", {}},
                       {"Address", "uint16", {}},
                       {"Number", "uint16", {}},
                       {"ErrorCheck", "uint16", {}}});
}

inline VariableList RtuReadReply()
{
    return MakeFields({{"SlaveAddress", "char", {}},
                       {"Function", "char", {}},
                       {"ByteCount", "char", {}},
                       {"Data", "unknown", {}},
                       {"ErrorCheck", "uint16", {}}});
}

// Modbus TCP layouts: the header fields carry their fixed values.
inline std::vector<FieldSpec> TcpHeader(const std::string& length)
{
    return {{"TransactionId", "uint16", {{"DefaultValue", "1"}}},
            {"ProtocolId", "uint16", {{"DefaultValue", "0"}}},
            {"Length", "uint16", {{"DefaultValue", length}}},
            {"UnitID", "char", {}}};
}

inline VariableList TcpReadRequest()
{
    auto specs = TcpHeader("6");
    specs.push_back({"Function", "char", {}});
    specs.push_back({"Address", "uint16", {}});
    specs.push_back({"Number", "uint16", {}});
    return MakeFields(specs);
}

inline VariableList TcpReadReply()
{
    return MakeFields({{"TransactionId", "uint16", {}},
                       {"ProtocolId", "uint16", {}},
                       {"Length", "uint16", {}},
                       {"UnitID", "char", {}},
                       {"Function", "char", {}},
                       {"ByteCount", "char", {}},
                       {"Data", "unknown", {}}});
}

// A loaded definition with its own single variables (null when body is
// empty), for the walkers that hand received texts to them.
class VariablesDefinition : public FakeDefinition
{
public:
    explicit VariablesDefinition(const std::string& variablesBody = std::string())
    {
        if (!variablesBody.empty()) {
            const auto tree = XmlNode::ParseText("<lggrdev:Variables xmlns:lggrdev=\"urn:tarn:test\">" +
                                                 variablesBody + "</lggrdev:Variables>");
            if (tree) {
                variables_ = Variables::Load(*tree);
            }
        }
    }
    Variables* GetVariables() const override { return variables_.get(); }

private:
    std::unique_ptr<Variables> variables_;
};

// The frame bytes of a request block, as many as its count says; empty (with
// a test failure) when the count exceeds the block.
inline std::vector<unsigned char> FrameOf(const std::shared_ptr<ByteDataHolder>& block)
{
    if (!block || block->data == nullptr || block->size < 2) {
        ADD_FAILURE() << "no request block";
        return {};
    }
    const size_t count = block->data[0] | (static_cast<size_t>(block->data[1]) << 8);
    if (count > block->size - 2) {
        ADD_FAILURE() << "count " << count << " beyond a block of " << block->size;
        return {};
    }
    return std::vector<unsigned char>(block->data + 2, block->data + 2 + count);
}

// The data part and lengths of a walked reply against a row's expectations;
// dataOffset -1 means no data part. label names the row in failures.
inline void ExpectWalked(const FrameParseResult& result, const std::vector<unsigned char>& reply, long dataOffset,
                         size_t dataLength, size_t frameLength, const std::string& label)
{
    if (dataOffset < 0) {
        EXPECT_EQ(nullptr, result.data) << label;
    } else {
        EXPECT_EQ(reply.data() + dataOffset, result.data) << label;
    }
    EXPECT_EQ(dataLength, result.dataLength) << label;
    EXPECT_EQ(frameLength, result.frameLength) << label;
}

inline std::vector<unsigned char> TextBytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

} // namespace test
} // namespace tarn
