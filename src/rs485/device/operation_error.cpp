/*
 * Tracks which device errors are currently open for one operation, in a map from a text key to a
 * shared error record. Detect creates the record at the first sighting and raises it at every
 * sighting; the recovery methods ask a record to recover and drop it from the map when it reports
 * that it is done. MakeKey decides what counts as the same error, so detection and recovery must
 * both go through it. Variables without both an error level and an error code are passed over
 * throughout.
 */
#include "rs485/device/operation_error.h"

#include "acquisition/error_information.h"
#include "log/logger_log.h"
#include "rs485/device/rs485_device_controller.h"

#include <unordered_set>
#include <vector>

namespace tarn {

const std::string OperationError::kTag = "OperationError";

namespace {

bool HasLevelAndCode(const Variableinformation& variable)
{
    return !variable.GetErrLevel().empty() && !variable.GetErrCode().empty();
}

} // namespace

OperationError::OperationError(int operationId) : operationId_(operationId) {}

OperationError::~OperationError() = default;

std::string OperationError::MakeKey(const Variableinformation& variable)
{
    return ErrorInformation::MakeIndexedKey(variable.GetErrCode(), variable.GetAddress(), variable.GetName());
}

std::shared_ptr<ErrorInformation> OperationError::GetRecord(const std::string& key) const
{
    const auto found = records_.find(key);
    return found == records_.end() ? nullptr : found->second;
}

void OperationError::Detect(RS485DeviceController& device, const Variableinformation& variable)
{
    if (!HasLevelAndCode(variable)) {
        return;
    }
    const std::string key = MakeKey(variable);
    auto found = records_.find(key);
    if (found == records_.end()) {
        std::string deviceNumber = variable.GetDeviceNumber();
        std::string deviceName;
        // Device number "0" is handled like an empty one: the record then belongs to the polled
        // device itself and no connected device is looked up.
        if (deviceNumber == "0") {
            deviceNumber.clear();
        }
        if (!deviceNumber.empty()) {
            deviceName = device.GetConnectedDeviceName(deviceNumber);
            // A number with no configured name gets no record, so the error is not raised. The
            // lookup is repeated at the next Detect, because nothing was stored for this key.
            if (deviceName.empty()) {
                LoggerLog::Debug(kTag, "Error is not enable [" + key + "]");
                return;
            }
        }
        LoggerLog::Debug(kTag, "Create ErrorInformation [" + key + "]");
        auto record = std::make_shared<ErrorInformation>(operationId_, variable.GetErrLevel(), variable.GetErrCode(),
                                                         variable.GetDesc(), variable.GetStatusCode(), deviceName,
                                                         deviceNumber);
        found = records_.emplace(key, std::move(record)).first;
    }
    // Runs for known records as well as new ones, so the record is told of each repeated sighting.
    found->second->Raise(&device);
}

void OperationError::Recover(RS485DeviceController& device, const Variableinformation& variable)
{
    if (!HasLevelAndCode(variable)) {
        return;
    }
    const auto found = records_.find(MakeKey(variable));
    // A false result from Recover keeps the record in the map, and a later call asks it again.
    if (found != records_.end() && found->second->Recover(&device)) {
        records_.erase(found);
    }
}

void OperationError::RecoverAllExcept(RS485DeviceController& device, const VariableList* variables)
{
    if (variables == nullptr || variables->empty()) {
        return;
    }
    std::unordered_set<std::string> kept;
    for (const auto& variable : *variables) {
        if (variable && HasLevelAndCode(*variable)) {
            kept.insert(MakeKey(*variable));
        }
    }
    // With open keys A, B and C and a list naming only B, A and C are asked to recover. A list
    // whose variables all lack a level or code leaves the kept set empty, so every record is
    // asked.
    RecoverWhere(device, [&kept](const std::string& key) { return kept.count(key) == 0; });
}

void OperationError::RecoverAll(RS485DeviceController& device)
{
    RecoverWhere(device, [](const std::string&) { return true; });
}

template <typename Filter>
void OperationError::RecoverWhere(RS485DeviceController& device, Filter pick)
{
    // Finished keys are collected first and erased after the walk, since erasing the current entry
    // inside the range-for would invalidate its iterator.
    std::vector<std::string> done;
    for (const auto& entry : records_) {
        if (pick(entry.first) && entry.second->Recover(&device)) {
            done.push_back(entry.first);
        }
    }
    for (const auto& key : done) {
        records_.erase(key);
    }
}

} // namespace tarn
