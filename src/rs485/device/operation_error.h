#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "device/variable/variableinformation.h"

namespace tarn {

class ErrorInformation;
class RS485DeviceController;

// The device error codes that one operation's error variables report: one
// error record per code, register address and variable name. Used by the
// device's channel threads in turn; no lock.
class OperationError
{
public:
    static const std::string kTag; // "OperationError"

    explicit OperationError(int operationId);
    virtual ~OperationError();

    OperationError(const OperationError&) = delete;
    OperationError& operator=(const OperationError&) = delete;

    // The variable's error is seen: its record is created when needed and raised.
    void Detect(RS485DeviceController& device, const Variableinformation& variable);
    // The variable's error is absent: its record may recover and go.
    void Recover(RS485DeviceController& device, const Variableinformation& variable);
    // Every record but those of the listed variables may recover and go;
    // nothing for an absent or empty list.
    void RecoverAllExcept(RS485DeviceController& device, const VariableList* variables);
    // Every record may recover and go.
    void RecoverAll(RS485DeviceController& device);
    bool IsEmpty() const { return records_.empty(); }

    int GetOperationId() const { return operationId_; }
    // The record of a key, or empty.
    std::shared_ptr<ErrorInformation> GetRecord(const std::string& key) const;
    // ErrCode ":" register address ":" name.
    static std::string MakeKey(const Variableinformation& variable);

private:
    // Recovers the records the filter picks and removes those that are done.
    template <typename Filter>
    void RecoverWhere(RS485DeviceController& device, Filter pick);

    int operationId_;
    std::unordered_map<std::string, std::shared_ptr<ErrorInformation>> records_{10};
};

} // namespace tarn
