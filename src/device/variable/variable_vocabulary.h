/*
 * Gathers the texts by which definition variables are recognised: field names, attribute names and
 * type keywords. Variableinformation compares its name with the field names to choose what goes
 * into a request, and looks up its attributes by the attribute names. Those comparisons and
 * lookups are case-sensitive, so changing a letter here cuts off the definitions that use the old
 * spelling. Being inline, each constant is one object shared by the whole program.
 */
#pragma once

#include <string>

#include "common/constants.h"

namespace tarn {

// Field names with a fixed meaning to the request builder and frame walkers.
inline const std::string kVarFieldSlaveAddress = "SlaveAddress";
inline const std::string kVarFieldUnitId = "UnitID";
inline const std::string kVarFieldFunction = "Function";
inline const std::string kVarFieldAddress = "Address";
inline const std::string kVarFieldCurrentUnixTime = "CurrentUnixTime";
// Same text as kVarAttrNumber, but this one is matched against a variable's name and the other is
// an attribute key.
inline const std::string kVarFieldNumber = "Number";
inline const std::string kVarFieldByteCount = "ByteCount";
inline const std::string kVarFieldWriteData = "WriteData";
// The builder computes this value from Value0, Value100 and optionally ValueMin.
inline const std::string kVarFieldLimit = "Limit";
// The builder writes ValueOff or ValueOn here, depending on the output rate.
inline const std::string kVarFieldLimitSet = "LimitSet";
inline const std::string kVarFieldErrorCheck = "ErrorCheck";
inline const std::string kVarFieldData = "Data";
inline const std::string kVarFieldUnit = "unit";

// Attributes of a VariableInfo element read by the variables.
inline const std::string kVarAttrErrCode = "ErrCode";
inline const std::string kVarAttrErrLevel = "ErrLevel";
inline const std::string kVarAttrErrCodeListId = "ErrCodeListId";
inline const std::string kVarAttrErrCodeList = "ErrCodeList";
inline const std::string kVarAttrDesc = "Desc";
inline const std::string kVarAttrDeviceNumber = "DeviceNumber";
inline const std::string kVarAttrStatusCode = "StatusCode";
// The lower bound CheckRange applies to a value. ValueMin is a separate thing: the floor of a
// computed output limit.
inline const std::string kVarAttrMinValue = "minvalue";
inline const std::string kVarAttrMaxValue = "maxvalue";
inline const std::string kVarAttrValue0 = "Value0";
inline const std::string kVarAttrValue100 = "Value100";
inline const std::string kVarAttrValueMin = "ValueMin";
// Chosen for LimitSet when the output rate is exactly 100; ValueOn serves every other rate.
inline const std::string kVarAttrValueOff = "ValueOff";
inline const std::string kVarAttrValueOn = "ValueOn";
inline const std::string kVarAttrTarget = "target";
inline const std::string kVarAttrNumber = "Number";
inline const std::string kVarAttrIndex = "Index";
inline const std::string kVarAttrBitmask = "bitmask";

// The element a variable is read from.
inline const std::string kDevTagVariableInfo = "lggrdev:VariableInfo";

// "Type" keywords that choose a variable's class; the frame walkers also
// test kVarTypeString and kVarTypeUnknownBinary.
inline const std::string kVarTypeChar = "char";
inline const std::string kVarTypeInt16 = "int16";
inline const std::string kVarTypeInt32 = "int32";
inline const std::string kVarTypeInt32S = "int32s";
inline const std::string kVarTypeInt64 = "int64";
inline const std::string kVarTypeUInt16 = "uint16";
inline const std::string kVarTypeUInt24 = "uint24";
inline const std::string kVarTypeUInt32 = "uint32";
inline const std::string kVarTypeUInt32S = "uint32s";
inline const std::string kVarTypeUInt64 = "uint64";
inline const std::string kVarTypeBitfield8 = "bitfield8";
inline const std::string kVarTypeBitfield16 = "bitfield16";
inline const std::string kVarTypeHexBinary = "hexBinary";
inline const std::string kVarTypeHexBinary2 = "hexBinary2";
inline const std::string kVarTypeHexBinary3 = "hexBinary3";
inline const std::string kVarTypeHexBinary4 = "hexBinary4";
inline const std::string kVarTypeFloat = "float";
inline const std::string kVarTypeString = "string";
inline const std::string kVarTypeUnknownBinary = "unknownbinary";
// Differs from kVarTypeCsv only in case, and IsCsv compares exactly, so a variable with Type "csv"
// is not reported as CSV.
inline const std::string kVarTypeCsvKeyword = "csv";
inline const std::string kVarTypeUnknown = "unknown";
inline const std::string kVarTypeUnit = "unit";

// The "Type" value the frame walkers test for comma-separated frames, and the
// definition's hexadecimal expression marker.
inline const std::string kVarTypeCsv = "CSV";
inline const std::string kDevExpressionHex = "Hex";

} // namespace tarn
