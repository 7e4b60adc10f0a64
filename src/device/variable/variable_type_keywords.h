/*
 * Holds the element name and type keywords of device definitions as shared constants. Being
 * inline, each is one object across the program although several source files may include it, so
 * no separate definition is needed.
 */
#pragma once

#include <string>

namespace tarn {

// The element a variable is read from, and the "Type" keywords that choose
// its class.
inline const std::string kDevTagVariableInfo = "lggrdev:VariableInfo";

inline const std::string kVarTypeChar = "char";
inline const std::string kVarTypeInt16 = "int16";
inline const std::string kVarTypeInt32 = "int32";
// Differs from "int32" by its last letter only, so keywords must be compared whole; a prefix test
// would take one type for the other.
inline const std::string kVarTypeInt32S = "int32s";
inline const std::string kVarTypeInt64 = "int64";
inline const std::string kVarTypeUInt16 = "uint16";
inline const std::string kVarTypeUInt24 = "uint24";
inline const std::string kVarTypeUInt32 = "uint32";
inline const std::string kVarTypeUInt32S = "uint32s";
inline const std::string kVarTypeUInt64 = "uint64";
inline const std::string kVarTypeBitfield8 = "bitfield8";
inline const std::string kVarTypeBitfield16 = "bitfield16";
// This is also the beginning of the three numbered keywords below, which again calls for whole
// comparison.
inline const std::string kVarTypeHexBinary = "hexBinary";
inline const std::string kVarTypeHexBinary2 = "hexBinary2";
inline const std::string kVarTypeHexBinary3 = "hexBinary3";
inline const std::string kVarTypeHexBinary4 = "hexBinary4";
inline const std::string kVarTypeFloat = "float";
// kVarTypeString ("string") and kVarTypeUnknownBinary are in variable_vocabulary.h.
inline const std::string kVarTypeCsvKeyword = "csv";
inline const std::string kVarTypeUnknown = "unknown";
inline const std::string kVarTypeUnit = "unit";

} // namespace tarn
