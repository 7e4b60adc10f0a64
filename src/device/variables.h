#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/xml_node.h"
#include "device/error_code_list.h"
#include "device/variable/variableinformation.h"

namespace tarn {

class DeviceOperationInterface;

// Receives one measured item of a definition (branch number, item code,
// unit), to be registered in the device's measurement catalogue.
using MeasurementItemSink =
    std::function<void(const std::string& branchNumber, const std::string& measurementId, const std::string& unit)>;

// A definition's single variables ("lggrdev:Variables"), indexed by name,
// item code and register address. Built once when the definition loads; the
// lists do not change afterwards. Values sharing an item code are numbered
// "01", "02", ... by address, a lone value "00".
class Variables
{
public:
    virtual ~Variables() = default;

    // Empty when the node is not "lggrdev:Variables"; children the variable
    // factory refuses are left out.
    static std::unique_ptr<Variables> Load(const XmlNode& node);

    // The variable of that name, or empty.
    std::shared_ptr<Variableinformation> GetVariable(const std::string& name) const;
    // The variables at that register address, in document order; empty when none.
    const VariableList& GetVariablesAt(int address) const;
    bool HasStatusCode() const { return hasStatusCode_; }

    // Decodes every measured variable at or after baseAddress that the device
    // does not ignore, and hands its value to the device.
    void SetMeasurementData(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                            int baseAddress) const;
    // Collects the error records of the reply into the two lists (the
    // caller hands them to the response condition).
    void EvaluateErrors(const unsigned char* data, size_t length, int baseAddress, VariableList& occurring,
                        VariableList& notOccurring) const;
    // One item per measured variable, in order.
    void CreateMeasurementValues(const MeasurementItemSink& sink) const;
    void ClearReceivedTexts() const;
    // Gives every variable with an "ErrCodeList" attribute the definition's
    // list of that id. Runs once while the definition loads, after all its
    // lists are read; a missing list is logged and leaves the variable
    // without codes. key names the definition in the log lines.
    void LinkErrorCodes(const ErrorCodeList& lists, const std::string& key);

private:
    Variables() = default;

    void Build(VariableList mainList);
    void AddPairedCopies(const std::string& first, const std::string& second);
    void Index();
    void NumberBranches();

    VariableList main_;
    std::unordered_map<std::string, std::shared_ptr<Variableinformation>> byName_;
    VariableList errors_;
    VariableList measured_;
    std::map<int, VariableList> byAddress_;
    bool hasStatusCode_ = false;
};

} // namespace tarn
