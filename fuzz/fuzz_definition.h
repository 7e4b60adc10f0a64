/*
 * Parses one built-in XML text and sorts its elements into a field list for each reply layout and
 * one set of addressed variables. A harness picks a list, hands it with the input bytes to a
 * protocol's parser, and passes the result to Touch. Device stands for the meter during that call:
 * it leads the parser back to the Definition and takes in the decoded values. The Definition is
 * costly enough to be kept static by the ASCII harness, while a Device is made for each input, so
 * the Definition has to outlive it.
 */
#pragma once

// The small device definition the reply walkers are fuzzed over: reply
// layouts for Modbus RTU, Modbus TCP and ASCII, and single variables for the
// ASCII data part, each made by the variable factory as a loaded definition
// makes them.

#include <cstddef>
#include <memory>
#include <string>

#include "common/xml_node.h"
#include "device/device_definition_interface.h"
#include "device/device_operation_interface.h"
#include "device/protocol/frame_parse_result.h"
#include "device/variable/variable_info_creator.h"
#include "device/variable/variableinformation.h"
#include "device/variables.h"
#include "log/logger_log.h"

namespace tarn {
namespace fuzz {

// The order of the elements is the order of the fields in a frame, so moving one changes the
// layout: AsciiCodeLast differs from AsciiFixed in having ErrorCheck after End. The variables fill
// addresses 0 to 5 without a gap. The ASCII harness starts at -2 to 13, hence before, inside and
// past them. The unit entry's target, 4, is the address of Energy.
inline const char* const kDefinition = R"(<lggrdev:Properties xmlns:lggrdev="urn:tarn:fuzz">
  <lggrdev:Rtu>
    <lggrdev:VariableInfo Name="SlaveAddress" Type="char"/>
    <lggrdev:VariableInfo Name="Function" Type="char"/>
    <lggrdev:VariableInfo Name="ByteCount" Type="char"/>
    <lggrdev:VariableInfo Name="Data" Type="unknown"/>
    <lggrdev:VariableInfo Name="ErrorCheck" Type="uint16"/>
  </lggrdev:Rtu>
  <lggrdev:Tcp>
    <lggrdev:VariableInfo Name="TransactionId" Type="uint16"/>
    <lggrdev:VariableInfo Name="ProtocolId" Type="uint16"/>
    <lggrdev:VariableInfo Name="Length" Type="uint16"/>
    <lggrdev:VariableInfo Name="UnitID" Type="char"/>
    <lggrdev:VariableInfo Name="Function" Type="char"/>
    <lggrdev:VariableInfo Name="ByteCount" Type="char"/>
    <lggrdev:VariableInfo Name="Data" Type="unknown"/>
  </lggrdev:Tcp>
  <lggrdev:AsciiFixed>
    <lggrdev:VariableInfo Name="Start" Type="hexBinary"/>
    <lggrdev:VariableInfo Name="SlaveAddress" Type="hexBinary2"/>
    <lggrdev:VariableInfo Name="Data" Type="unknown"/>
    <lggrdev:VariableInfo Name="ErrorCheck" Type="hexBinary2"/>
    <lggrdev:VariableInfo Name="End" Type="hexBinary"/>
  </lggrdev:AsciiFixed>
  <lggrdev:AsciiCsv>
    <lggrdev:VariableInfo Name="Start" Type="hexBinary"/>
    <lggrdev:VariableInfo Name="SlaveAddress" Type="hexBinary2"/>
    <lggrdev:VariableInfo Name="Values" Type="CSV"/>
    <lggrdev:VariableInfo Name="ErrorCheck" Type="hexBinary2"/>
    <lggrdev:VariableInfo Name="End" Type="hexBinary"/>
  </lggrdev:AsciiCsv>
  <lggrdev:AsciiCodeLast>
    <lggrdev:VariableInfo Name="Start" Type="hexBinary"/>
    <lggrdev:VariableInfo Name="SlaveAddress" Type="hexBinary2"/>
    <lggrdev:VariableInfo Name="Blob" Type="unknownbinary"/>
    <lggrdev:VariableInfo Name="End" Type="hexBinary"/>
    <lggrdev:VariableInfo Name="ErrorCheck" Type="hexBinary"/>
  </lggrdev:AsciiCodeLast>
  <lggrdev:Variables>
    <lggrdev:VariableInfo Name="Power" Type="hexBinary2" Address="0" MeasurementId="103202" Unit="W"/>
    <lggrdev:VariableInfo Name="Voltage" Type="string" Number="4" Address="1" MeasurementId="107202" Unit="V"/>
    <lggrdev:VariableInfo Name="Status" Type="hexBinary4" Address="2" ErrCode="E1" ErrLevel="1" Bit="3"/>
    <lggrdev:VariableInfo Name="unit" Type="unit" Address="3" Bit="1" target="4" DefaultValue="kWh"/>
    <lggrdev:VariableInfo Name="Energy" Type="string" Number="2" Address="4" Unit="Wh" MeasurementId="113202"/>
    <lggrdev:VariableInfo Name="Current" Type="hexBinary3" Address="5" MeasurementId="105202" Unit="A"/>
  </lggrdev:Variables>
</lggrdev:Properties>)";

class Definition : public DeviceDefinitionInterface
{
public:
    Definition()
    {
        // Debug lines of every refused frame would drown the run.
        LoggerLog::SetLogLevel(4);
        // When the text does not parse, the lists stay empty and GetVariables() returns null,
        // which a harness has to check before use.
        const auto root = XmlNode::ParseText(kDefinition);
        if (!root) {
            return;
        }
        for (const auto& child : root->children) {
            if (child->name == "lggrdev:Variables") {
                variables_ = Variables::Load(*child);
                continue;
            }
            // Names are compared with their prefix, as written in the text. The last branch takes
            // whatever is left, so a new layout element without a branch of its own would add its
            // fields to asciiCodeLast.
            VariableList& list = child->name == "lggrdev:Rtu"         ? rtu
                                 : child->name == "lggrdev:Tcp"       ? tcp
                                 : child->name == "lggrdev:AsciiFixed" ? asciiFixed
                                 : child->name == "lggrdev:AsciiCsv"   ? asciiCsv
                                                                       : asciiCodeLast;
            for (const auto& element : child->children) {
                // An element the factory returns null for is left out, and the fields after it
                // move up one place.
                if (auto field = VariableInfoCreator::Create(*element)) {
                    list.push_back(field);
                }
            }
        }
    }

    std::string GetRS485Mode() const override { return mode; }
    std::string GetErrorCheck() const override { return std::string(); }
    std::string GetExpressionNo() const override { return std::string(); }
    std::shared_ptr<QueryInfo> GetQueryInfo(const std::string&) const override { return nullptr; }
    std::shared_ptr<ResponseInfo> GetResponseInfo(int) const override { return nullptr; }
    // The pointer is borrowed and ends with the Definition. With a static Definition, every input
    // works on the same Variables object.
    Variables* GetVariables() const override { return variables_.get(); }

    std::string mode;
    // Harnesses pass these lists by reference, and the ASCII one compares addresses to learn
    // whether asciiFixed was chosen; a copy would skip its width checks.
    VariableList rtu;
    VariableList tcp;
    VariableList asciiFixed;
    VariableList asciiCsv;
    VariableList asciiCodeLast;

private:
    std::unique_ptr<Variables> variables_;
};

// Sums what it is handed, so that decoding is not optimised away.
class Device : public DeviceOperationInterface
{
public:
    explicit Device(Definition& definition) : definition_(definition) {}

    void SetMeasurementData(const std::string&, const std::string&, int, double value, const std::string&) override
    {
        sum += value;
    }
    // A const method can give out a mutable pointer here because the constness of Device does not
    // extend to what its reference refers to.
    DeviceDefinitionInterface* GetDeviceOperation() const override { return &definition_; }
    int GetModbusAddress() const override { return 1; }
    std::string GetPhysicalId() const override { return "0101"; }

    double sum = 0.0;

private:
    Definition& definition_;
};

// Reads every byte of a walk's data part, when it has one, so that a part
// reaching outside the frame shows up under the address sanitizer.
inline unsigned Touch(const std::shared_ptr<FrameParseResult>& result)
{
    unsigned sum = 0;
    // A missing result and one without data both give 0, so a harness can call this before testing
    // the result itself.
    if (!result || result->data == nullptr) {
        return sum;
    }
    for (size_t i = 0; i < result->dataLength; ++i) {
        sum += result->data[i];
    }
    return sum;
}

} // namespace fuzz
} // namespace tarn
