#pragma once

#include <memory>
#include <string>

#include "acquisition/measurement_device.h"
#include "device/default_params.h"
#include "device/definition_file_vocabulary.h"
#include "device/definition_table.h"
#include "device/device_definition_interface.h"
#include "device/device_info.h"
#include "device/error_code_list.h"
#include "device/operation_info.h"
#include "device/operation_sequence.h"
#include "device/query_info.h"
#include "device/response_info.h"
#include "device/structures.h"
#include "device/variables.h"
#include "rs485/operation_controller.h"

namespace tarn {

using OperationTable = DefinitionTable<OperationInfo>;
using SequenceTable = DefinitionTable<OperationSequence>;
using QueryTable = DefinitionTable<QueryInfo>;
using ResponseTable = DefinitionTable<ResponseInfo>;

// One loaded device-definition file: identity, operations and sequences,
// frame layouts, variables, structures and error-code lists. Built once per
// load and only read afterwards, by the threads of one channel in turn.
class DeviceOperation : public DeviceDefinitionInterface
{
public:
    DeviceOperation(std::string key, std::string errorCheck, std::string rs485Mode, std::string type,
                    std::string expressionNo, OperationTable operations, SequenceTable sequences, QueryTable queries,
                    ResponseTable responses, std::unique_ptr<Variables> variables,
                    std::unique_ptr<Structures> structures, std::unique_ptr<ErrorCodeList> errorCodeList,
                    std::unique_ptr<DeviceInfo> deviceInfo);
    ~DeviceOperation() override = default;

    DeviceOperation(const DeviceOperation&) = delete;
    DeviceOperation& operator=(const DeviceOperation&) = delete;

    std::shared_ptr<OperationInfo> GetOperationInfo(int id) const;
    std::shared_ptr<OperationInfo> GetOperationInfoByKey(const std::string& key) const;
    // The first operation of that mode in document order, or empty.
    std::shared_ptr<OperationInfo> GetOperationInfoByMode(const std::string& mode) const;
    std::shared_ptr<OperationSequence> GetOperationSequenceById(const std::string& key) const;
    // The first sequence of that mode in document order, or empty.
    std::shared_ptr<OperationSequence> GetOperationSequenceByMode(const std::string& mode) const;
    // The layout under the query id text exactly as written, or empty.
    std::shared_ptr<QueryInfo> GetQueryInfo(const std::string& queryId) const override;
    std::shared_ptr<ResponseInfo> GetResponseInfo(int responseId) const override;
    // The operation the recovery and restart states run.
    int GetDefaultOperationId() const { return kDevDefaultOperationId; }

    // The normal polling walk: sequence "1", else operation 1 alone, else none.
    std::unique_ptr<OperationController> CreateOperationController() const;
    // The first "O-control" sequence in document order, or none.
    std::unique_ptr<OperationController> CreateOControlOperationController() const;

    bool HasStatusCode() const;
    // Null when the definition has no "lggrdev:DefaultParams".
    const DefaultParams* GetDefaultParams() const;
    // The catalogue entry of a device, kept under its physical id: one value
    // (carrying the device name) per measured variable, then one per structure.
    std::shared_ptr<MeasurementDevice> CreateMeasurementDevice(const std::string& name,
                                                               const std::string& physicalId) const;

    Variables* GetVariables() const override { return variables_.get(); }
    Structures* GetStructures() const { return structures_.get(); }
    const DeviceInfo* GetDeviceInfo() const { return deviceInfo_.get(); }
    const ErrorCodeList& GetErrorCodeList() const { return *errorCodeList_; }
    const std::string& GetKey() const { return key_; }
    std::string GetType() const { return type_; }
    std::string GetRS485Mode() const override { return rs485Mode_; }
    std::string GetErrorCheck() const override { return errorCheck_; }
    std::string GetExpressionNo() const override { return expressionNo_; }

private:
    std::string key_;
    std::string errorCheck_;
    std::string rs485Mode_;
    std::string type_;
    std::string expressionNo_;
    OperationTable operations_;
    SequenceTable sequences_;
    QueryTable queries_;
    ResponseTable responses_;
    std::unique_ptr<Variables> variables_;
    std::unique_ptr<Structures> structures_;
    std::unique_ptr<ErrorCodeList> errorCodeList_;
    std::unique_ptr<DeviceInfo> deviceInfo_;
};

} // namespace tarn
