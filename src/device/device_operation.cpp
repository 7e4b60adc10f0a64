/*
 * Answers lookups on one loaded definition and builds the objects that polling and the measurement
 * catalogue start from. Lookups by id go straight to a table under the key text, while lookups by
 * mode scan in document order. The controllers get their operation ids from a sequence, and a
 * measurement device is filled by the variables and then the structures through one shared
 * callback. A lookup that finds nothing gives an empty pointer.
 */
#include "device/device_operation.h"

#include <utility>

#include "device/definition_file_vocabulary.h"
#include "device/definition_id.h"

namespace tarn {

// Takes over everything it is given. A null error-code list is replaced by an empty one, because
// GetErrorCodeList dereferences the pointer without a test; variables, structures and device
// information may stay null and are tested where they are used here.
DeviceOperation::DeviceOperation(std::string key, std::string errorCheck, std::string rs485Mode, std::string type,
                                 std::string expressionNo, OperationTable operations, SequenceTable sequences,
                                 QueryTable queries, ResponseTable responses, std::unique_ptr<Variables> variables,
                                 std::unique_ptr<Structures> structures,
                                 std::unique_ptr<ErrorCodeList> errorCodeList, std::unique_ptr<DeviceInfo> deviceInfo)
    : key_(std::move(key)),
      errorCheck_(std::move(errorCheck)),
      rs485Mode_(std::move(rs485Mode)),
      type_(std::move(type)),
      expressionNo_(std::move(expressionNo)),
      operations_(std::move(operations)),
      sequences_(std::move(sequences)),
      queries_(std::move(queries)),
      responses_(std::move(responses)),
      variables_(std::move(variables)),
      structures_(std::move(structures)),
      errorCodeList_(errorCodeList ? std::move(errorCodeList) : std::make_unique<ErrorCodeList>()),
      deviceInfo_(std::move(deviceInfo))
{
}

std::shared_ptr<OperationInfo> DeviceOperation::GetOperationInfo(int id) const
{
    return GetOperationInfoByKey(DefinitionId::Key(id));
}

std::shared_ptr<OperationInfo> DeviceOperation::GetOperationInfoByKey(const std::string& key) const
{
    return operations_.Get(key);
}

std::shared_ptr<OperationInfo> DeviceOperation::GetOperationInfoByMode(const std::string& mode) const
{
    // The mode is compared exactly, case included.
    return operations_.FindFirst([&mode](const OperationInfo& info) { return info.GetMode() == mode; });
}

std::shared_ptr<OperationSequence> DeviceOperation::GetOperationSequenceById(const std::string& key) const
{
    return sequences_.Get(key);
}

std::shared_ptr<OperationSequence> DeviceOperation::GetOperationSequenceByMode(const std::string& mode) const
{
    return sequences_.FindFirst([&mode](const OperationSequence& sequence) { return sequence.GetMode() == mode; });
}

std::shared_ptr<QueryInfo> DeviceOperation::GetQueryInfo(const std::string& queryId) const
{
    // The text is not normalised, while the factory stores queries under DefinitionId::Key: a
    // query written with id "07" is found as "7" and not as "07".
    return queries_.Get(queryId);
}

std::shared_ptr<ResponseInfo> DeviceOperation::GetResponseInfo(int responseId) const
{
    return responses_.Get(DefinitionId::Key(responseId));
}

std::unique_ptr<OperationController> DeviceOperation::CreateOperationController() const
{
    // Chosen by key alone, whatever the mode of the sequence. The single operation is tried only
    // when no sequence is stored under that key.
    if (const auto sequence = GetOperationSequenceById(kDevDefaultSequenceKey)) {
        return std::make_unique<OperationController>(sequence->GetOperationIds());
    }
    if (GetOperationInfo(kDevDefaultOperationId)) {
        return std::make_unique<OperationController>(std::vector<int>{kDevDefaultOperationId});
    }
    return nullptr;
}

std::unique_ptr<OperationController> DeviceOperation::CreateOControlOperationController() const
{
    const auto sequence = GetOperationSequenceByMode(kDevModeOControl);
    return sequence ? std::make_unique<OperationController>(sequence->GetOperationIds()) : nullptr;
}

bool DeviceOperation::HasStatusCode() const
{
    // A definition without variables has no status code.
    return variables_ && variables_->HasStatusCode();
}

const DefaultParams* DeviceOperation::GetDefaultParams() const
{
    return deviceInfo_ ? deviceInfo_->GetDefaultParams() : nullptr;
}

std::shared_ptr<MeasurementDevice> DeviceOperation::CreateMeasurementDevice(const std::string& name,
                                                                            const std::string& physicalId) const
{
    auto device = std::make_shared<MeasurementDevice>(physicalId);
    // The callback holds references to device and name, so it is valid only during this call and
    // must not be kept by the objects it is passed to.
    const MeasurementItemSink sink = [&device, &name](const std::string& branchNumber,
                                                      const std::string& measurementId, const std::string& unit) {
        device->AddMeasurementValue(std::make_shared<MeasurementValue>(name, branchNumber, measurementId, unit));
    };
    // Variables go before structures, which fixes the order in which values are added to the
    // device.
    if (variables_) {
        variables_->CreateMeasurementValues(sink);
    }
    if (structures_) {
        structures_->CreateMeasurementValues(sink);
    }
    return device;
}

} // namespace tarn
