/*
 * Maps a type keyword to a concrete variable class, constructs it with the shared unit and
 * measurement id, and gives it a private copy of the attributes. Offset and bit are read out of
 * that copy and set on the variable first; ownership of the copy moves to the variable last.
 * Describe turns the same kind of attribute map into text that a table-driven test can put in its
 * failure trace.
 */
#pragma once

// Builds a variable of a type keyword with a set of definition attributes,
// the way a definition file would describe it, for table-driven tests.

#include <memory>
#include <string>
#include <vector>

#include "common/string_util.h"
#include "device/variable/variable_char.h"
#include "device/variable/variable_float.h"
#include "device/variable/variable_int16.h"
#include "device/variable/variable_int32.h"
#include "device/variable/variable_int32s.h"
#include "device/variable/variable_int64.h"
#include "device/variable/variable_uint16.h"
#include "device/variable/variable_uint24.h"
#include "device/variable/variable_uint32.h"
#include "device/variable/variable_uint32s.h"
#include "device/variable/variable_uint64.h"
#include "device/variable/variable_unknown.h"
#include "device/variable/variableinformation.h"
#include "support/hex_bytes.h"

namespace tarn {
namespace test {

// Default for the name argument; a test passes its own name where the name decides the behaviour,
// as it does for request fields.
inline const std::string kTestName = "Value";
inline const std::string kTestUnit = "kW";
inline const std::string kTestMeasurementId = "103202";

// Null for an unknown keyword; the keyword is kept as the "Type" attribute. "VariableOffset" and "Bit" among the
// attributes are applied as a loaded definition would apply them.
inline std::shared_ptr<Variableinformation> MakeVariable(const std::string& type, int address,
                                                         const VariableAttributes& attributes = {},
                                                         int scaleFactor = 0, const std::string& name = kTestName)
{
    std::shared_ptr<Variableinformation> v;
    const std::string& u = kTestUnit;
    const std::string& m = kTestMeasurementId;
    // Keywords are matched exactly with ==, except csv, which goes through ICompare, so "Int16"
    // falls through to the null return. The csv and unknown keywords share VariableUnknown; the
    // "Type" attribute set below still tells them apart.
    if (type == "char") v = std::make_shared<VariableChar>(name, u, scaleFactor, m, address);
    else if (type == "int16") v = std::make_shared<VariableInt16>(name, u, scaleFactor, m, address);
    else if (type == "uint16") v = std::make_shared<VariableUInt16>(name, u, scaleFactor, m, address);
    else if (type == "uint24") v = std::make_shared<VariableUInt24>(name, u, scaleFactor, m, address);
    else if (type == "int32") v = std::make_shared<VariableInt32>(name, u, scaleFactor, m, address);
    else if (type == "uint32") v = std::make_shared<VariableUInt32>(name, u, scaleFactor, m, address);
    else if (type == "int32s") v = std::make_shared<VariableInt32S>(name, u, scaleFactor, m, address);
    else if (type == "uint32s") v = std::make_shared<VariableUInt32S>(name, u, scaleFactor, m, address);
    else if (type == "int64") v = std::make_shared<VariableInt64>(name, u, scaleFactor, m, address);
    else if (type == "uint64") v = std::make_shared<VariableUInt64>(name, u, scaleFactor, m, address);
    else if (type == "float") v = std::make_shared<VariableFloat>(name, u, scaleFactor, m, address);
    else if (StringUtil::ICompare(type, "csv") == 0 || type == "unknown" || type == "unknownbinary")
        v = std::make_shared<VariableUnknown>(name, u, scaleFactor, m, address);
    else return nullptr;
    // The caller's map is const, so a copy is changed and handed over. A "Type" entry among the
    // attributes is overwritten by the keyword.
    auto map = std::make_unique<VariableAttributes>(attributes);
    (*map)["Type"] = type;
    // The lookups come before the move below, after which map must not be dereferenced. An absent
    // key skips its setter.
    const auto offset = map->find("VariableOffset");
    if (offset != map->end()) v->SetVariableOffset(StringUtil::ToDouble(offset->second));
    const auto bit = map->find("Bit");
    if (bit != map->end()) v->SetBit(StringUtil::ToInt(bit->second));
    v->SetAttributeMap(std::move(map));
    return v;
}

// An entry brings its own leading space, so the text can follow other text directly; an empty map
// gives an empty string.
inline std::string Describe(const VariableAttributes& attributes)
{
    std::string text;
    for (const auto& entry : attributes) {
        text += " " + entry.first + "=\"" + entry.second + "\"";
    }
    return text;
}

} // namespace test
} // namespace tarn
