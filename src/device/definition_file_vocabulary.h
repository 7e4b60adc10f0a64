#pragma once

#include <string>

namespace tarn {

// Elements, attributes and keys of a device-definition file that the shared
// vocabulary header does not name yet.
inline const std::string kDevTagDevices = "lggrdev:Devices";
inline const std::string kDevTagDevice = "lggrdev:Device";
inline const std::string kDevTagOperations = "lggrdev:Operations";
inline const std::string kDevTagOperationSequence = "lggrdev:OperationSequence";
inline const std::string kDevTagOperationInfo = "lggrdev:OperationInfo";
inline const std::string kDevTagQuery = "lggrdev:Query";
inline const std::string kDevTagResponse = "lggrdev:Response";
inline const std::string kDevTagResponseId = "lggrdev:ResponseId";
inline const std::string kDevTagProperties = "lggrdev:Properties";
inline const std::string kDevTagProperty = "lggrdev:Property";
inline const std::string kDevTagErrCodeList = "lggrdev:ErrCodeList";
inline const std::string kDevTagCode = "lggrdev:Code";
inline const std::string kDevTagQueries = "lggrdev:Queries";
inline const std::string kDevTagQueryInfo = "lggrdev:QueryInfo";
inline const std::string kDevTagResponses = "lggrdev:Responses";
inline const std::string kDevTagResponseInfo = "lggrdev:ResponseInfo";
inline const std::string kDevTagErrorCheck = "lggrdev:ErrorCheck";

inline const std::string kDevAttrSequenceId = "SequenceId";
inline const std::string kDevAttrOperationId = "OperationId";
inline const std::string kDevAttrQueryId = "QueryId";
inline const std::string kDevAttrResponseId = "ResponseId";
inline const std::string kDevAttrName = "Name";
inline const std::string kDevAttrFunction = "Function";
inline const std::string kDevAttrAddress = "Address";
inline const std::string kDevAttrAddressOffset = "AddressOffset";
inline const std::string kDevAttrNumber = "Number";
inline const std::string kDevAttrWriteData = "WriteData";
inline const std::string kDevAttrId = "Id";
inline const std::string kDevAttrValue = "Value";
inline const std::string kDevAttrDesc = "Desc";
inline const std::string kDevAttrErrCode = "ErrCode";
inline const std::string kDevAttrErrLevel = "ErrLevel";

// Operation and sequence modes the engine looks up by name.
inline const std::string kDevModeOControl = "O-control";
inline const std::string kDevModeStop = "Stop";
inline const std::string kDevModeRestart = "Restart";
inline const std::string kDevModeReboot = "Reboot";
inline const std::string kDevModeSerial = "serial";
inline const std::string kDevModeScan = "scan";
// The definition type of a power conditioner.
inline const std::string kDevTypePcs = "PCS";
// The key of the normal polling sequence and of the default operation.
inline const std::string kDevDefaultSequenceKey = "1";
inline constexpr int kDevDefaultOperationId = 1;

inline const std::string kDevDefinitionExtension = ".xml";

// Structures of a device definition: values computed from several registers.
inline const std::string kDevTagStructureInfo = "lggrdev:StructureInfo";
inline const std::string kStructAttrStructId = "StructId";
inline const std::string kStructTypeAdd = "Add";
inline const std::string kStructTypeArray = "Array";
inline const std::string kStructTypeDivide = "Divide";

// The branch number of a value that has no branches.
inline const std::string kDevSingleBranch = "00";

// Item codes that are also reported under a second code.
inline const std::string kItemPv1AccumulatedEnergy = "113202";
inline const std::string kItemAccumulatedEnergy = "114202";
inline const std::string kItemPv1OutputPower = "603202";
inline const std::string kItemOutputPowerPair = "604202";

} // namespace tarn
