/*
 * Turns a variable definition node into an object of the class chosen by its type keyword. Create
 * checks the tag, copies the attributes, finds the matching maker in a fixed table and builds the
 * object from the converted attributes. It then gives the object the attribute map, bit number and
 * offset. The result is null for another tag, a missing or unknown type, or a string field that is
 * too long; an unknown type and a string field that is too long also log a warning.
 */
#include "device/variable/variable_info_creator.h"

#include <utility>

#include "common/constants.h"
#include "common/string_util.h"
#include "device/variable/variable_bitfield16.h"
#include "device/variable/variable_bitfield8.h"
#include "device/variable/variable_char.h"
#include "device/variable/variable_float.h"
#include "device/variable/variable_hexbinary.h"
#include "device/variable/variable_hexbinary2.h"
#include "device/variable/variable_hexbinary3.h"
#include "device/variable/variable_hexbinary4.h"
#include "device/variable/variable_int16.h"
#include "device/variable/variable_int32.h"
#include "device/variable/variable_int32s.h"
#include "device/variable/variable_int64.h"
#include "device/variable/variable_string.h"
#include "device/variable/variable_uint16.h"
#include "device/variable/variable_uint24.h"
#include "device/variable/variable_uint32.h"
#include "device/variable/variable_uint32s.h"
#include "device/variable/variable_uint64.h"
#include "device/variable/variable_unit.h"
#include "device/variable/variable_unknown.h"
#include "device/variable/variable_vocabulary.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "VariableInfoCreator";

using Maker = std::shared_ptr<Variableinformation> (*)(std::string, std::string, int, std::string, int);

// Gives each class a plain function of the same signature, so the table can hold simple pointers.
// A new type needs a constructor taking these five arguments in this order.
template <class T>
std::shared_ptr<Variableinformation> Make(std::string name, std::string unit, int scaleFactor,
                                          std::string measurementId, int address)
{
    return std::make_shared<T>(std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address);
}

struct TypeEntry
{
    // A reference, not a copy, so the keyword string must live as long as the table.
    const std::string& keyword;
    // Set for the CSV keyword alone; the other keywords must match in case as well.
    bool ignoreCase;
    Maker make;
};

// Compared in this order; the first match decides.
const TypeEntry kTypes[] = {
    {kVarTypeChar, false, &Make<VariableChar>},
    {kVarTypeInt16, false, &Make<VariableInt16>},
    {kVarTypeInt32, false, &Make<VariableInt32>},
    {kVarTypeInt32S, false, &Make<VariableInt32S>},
    {kVarTypeInt64, false, &Make<VariableInt64>},
    {kVarTypeUInt16, false, &Make<VariableUInt16>},
    {kVarTypeUInt24, false, &Make<VariableUInt24>},
    {kVarTypeUInt32, false, &Make<VariableUInt32>},
    {kVarTypeUInt32S, false, &Make<VariableUInt32S>},
    {kVarTypeUInt64, false, &Make<VariableUInt64>},
    {kVarTypeBitfield8, false, &Make<VariableBitfield8>},
    {kVarTypeBitfield16, false, &Make<VariableBitfield16>},
    {kVarTypeHexBinary, false, &Make<VariableHexbinary>},
    {kVarTypeHexBinary2, false, &Make<VariableHexbinary2>},
    {kVarTypeHexBinary3, false, &Make<VariableHexbinary3>},
    {kVarTypeHexBinary4, false, &Make<VariableHexbinary4>},
    {kVarTypeFloat, false, &Make<VariableFloat>},
    {kVarTypeString, false, &Make<VariableString>},
    {kVarTypeCsvKeyword, true, &Make<VariableUnknown>},
    {kVarTypeUnknownBinary, false, &Make<VariableUnknown>},
    {kVarTypeUnknown, false, &Make<VariableUnknown>},
    {kVarTypeUnit, false, &Make<VariableUnit>},
};

Maker FindMaker(const std::string& type)
{
    // A keyword listed twice would get the maker of its earlier row, so the position of a new row
    // matters if its keyword can also match another one.
    for (const auto& entry : kTypes) {
        if (entry.ignoreCase ? StringUtil::ICompare(type, entry.keyword) == 0 : type == entry.keyword) {
            return entry.make;
        }
    }
    return nullptr;
}

// The fallback covers a missing attribute only; one that is present but empty gives its empty
// text.
std::string Lookup(const VariableAttributes& attributes, const std::string& name, const std::string& fallback)
{
    const auto found = attributes.find(name);
    return found == attributes.end() ? fallback : found->second;
}

} // namespace

std::shared_ptr<Variableinformation> VariableInfoCreator::Create(const XmlNode& node)
{
    if (node.name != kDevTagVariableInfo) {
        return nullptr;
    }
    // The map is held by a unique_ptr because the finished variable takes it over further down.
    auto attributes = std::make_unique<VariableAttributes>(node.attributes.begin(), node.attributes.end());
    const auto type = attributes->find(kVarAttrType);
    // A missing type ends quietly, whereas an unknown keyword is logged below.
    if (type == attributes->end()) {
        return nullptr;
    }
    const Maker make = FindMaker(type->second);
    if (make == nullptr) {
        LoggerLog::Warn(kTag, "unknown type. [" + type->second + "]");
        return nullptr;
    }
    // Malformed numbers give what the conversion produced, never a failure.
    const std::string name = Lookup(*attributes, kVarAttrName, "");
    // A missing number attribute is converted from its fallback text, so scale factor, address,
    // bit and offset become 0.
    const int scaleFactor = StringUtil::ToInt(Lookup(*attributes, kVarAttrScaleFactor, "0"));
    const int address = StringUtil::ToInt(Lookup(*attributes, kVarAttrAddress, "0"));
    const int bit = StringUtil::ToInt(Lookup(*attributes, kVarAttrBit, "0"));
    const double offset = StringUtil::ToDouble(Lookup(*attributes, kVarAttrVariableOffset, "0.0"));

    // The lookups have to be finished by the end of this call, because attributes is given away
    // next. name is passed as a copy and stays usable for the warning below.
    auto variable = make(name, Lookup(*attributes, kVarAttrUnit, ""), scaleFactor,
                         Lookup(*attributes, kVarAttrMeasurementId, ""), address);
    // From here on the local pointer must not be used; the map belongs to the variable.
    variable->SetAttributeMap(std::move(attributes));
    variable->SetBit(bit);
    variable->SetVariableOffset(offset);

    // A definition must not be able to size a frame beyond what any reply carries.
    if (variable->IsString() && StringUtil::ToInt(variable->GetNumber()) > VariableString::kMaxRegisters) {
        // Exactly kMaxRegisters is still accepted. On refusal the finished variable is destroyed
        // when its only shared pointer goes out of scope.
        LoggerLog::Warn(kTag, "field too long. [" + name + "] [" + variable->GetNumber() + "]");
        return nullptr;
    }
    return variable;
}

} // namespace tarn
