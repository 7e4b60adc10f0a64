/*
 * Maps property codes to the place where a local data area stores them, and copies values in and
 * out of that place. A lookup turns an area and an EPC into a LocalField, a small view of pointers
 * into the area; MidLoadLocalField and MidStoreLocalField then work on the view without knowing
 * which area it came from. The view owns nothing, so the area must outlive it. A null length
 * pointer is what separates fixed from variable-size properties throughout.
 */
#include "echonet/middleware/local_field.h"

#include <cstring>

#include "echonet/middleware/mid_result.h"

namespace tarn {

namespace {

// The largest field of any area (a property's PDC is one byte).
constexpr size_t kMaxFieldSize = 255;

// N is deduced from the array itself, so the size in the view cannot drift from the member's
// declaration. The null length marks the field as fixed.
template <size_t N>
LocalField Fixed(uint8_t (&bytes)[N])
{
    static_assert(N <= kMaxFieldSize, "a PDC is one byte");
    return {bytes, nullptr, N};
}

// Points at the field's own length byte, so a store through the view updates the area directly. N
// is the room, not the length currently in use.
template <size_t N>
LocalField Variable(LocalVariableField<N>& field)
{
    static_assert(N <= kMaxFieldSize, "a PDC is one byte");
    return {field.bytes, &field.length, N};
}

// Lets each case of the lookups fill the result and return success in one statement. It is reached
// only after the lookup's null check of out.
int Found(LocalField* out, const LocalField& field)
{
    *out = field;
    return kMidOk;
}

} // namespace

// An EPC without a case, such as 0x81, gives kMidBadArgument and leaves field untouched, so
// callers must test the result before using the view. A new property needs both a member in the
// area and a case here.
int MidNodeProfileField(NodeProfileArea* area, uint8_t epc, LocalField* field)
{
    if (area == nullptr || field == nullptr) {
        return kMidBadArgument;
    }
    NodeProfileArea& a = *area;
    switch (epc) {
    case 0x80: return Found(field, Fixed(a.operatingStatus));
    case 0x82: return Found(field, Fixed(a.specificationVersion));
    case 0x83: return Found(field, Variable(a.identificationNumber));
    case 0x88: return Found(field, Fixed(a.failStatus));
    case 0x89: return Found(field, Fixed(a.errorDescription));
    case 0x8A: return Found(field, Fixed(a.manufactureCode));
    case 0x8B: return Found(field, Fixed(a.factoryCode));
    case 0x8C: return Found(field, Fixed(a.productCode));
    case 0x8D: return Found(field, Fixed(a.productionNumber));
    case 0x8E: return Found(field, Fixed(a.dateOfProduction));
    case 0x9D: return Found(field, Variable(a.statusChangePropertyMap));
    case 0x9E: return Found(field, Variable(a.setPropertyMap));
    case 0x9F: return Found(field, Variable(a.getPropertyMap));
    case 0xBF: return Found(field, Fixed(a.unitInformation));
    case 0xD3: return Found(field, Fixed(a.instanceCount));
    case 0xD4: return Found(field, Fixed(a.classCount));
    case 0xD5: return Found(field, Variable(a.instanceListNotice));
    case 0xD6: return Found(field, Variable(a.instanceList));
    case 0xD7: return Found(field, Variable(a.classList));
    default: return kMidBadArgument;
    }
}

// Works on the super-class part alone, the properties that device objects have in common. 0x81 has
// a case here but none in the node profile's switch, while 0xBF and 0xD3 to 0xD7 exist only there.
int MidSuperClassField(SuperClassArea* area, uint8_t epc, LocalField* field)
{
    if (area == nullptr || field == nullptr) {
        return kMidBadArgument;
    }
    SuperClassArea& a = *area;
    switch (epc) {
    case 0x80: return Found(field, Fixed(a.operatingStatus));
    case 0x81: return Found(field, Variable(a.installationLocation));
    case 0x82: return Found(field, Fixed(a.specificationVersion));
    case 0x83: return Found(field, Variable(a.identificationNumber));
    case 0x84: return Found(field, Fixed(a.instantUsedEnergy));
    case 0x85: return Found(field, Fixed(a.totalUsedEnergy));
    case 0x86: return Found(field, Variable(a.makerErrorCode));
    case 0x87: return Found(field, Fixed(a.currentLimitSetting));
    case 0x88: return Found(field, Fixed(a.failStatus));
    case 0x89: return Found(field, Fixed(a.errorDescription));
    case 0x8A: return Found(field, Fixed(a.manufactureCode));
    case 0x8B: return Found(field, Fixed(a.factoryCode));
    case 0x8C: return Found(field, Fixed(a.productCode));
    case 0x8D: return Found(field, Fixed(a.productionNumber));
    case 0x8E: return Found(field, Fixed(a.dateOfProduction));
    case 0x8F: return Found(field, Fixed(a.powerSavingSetting));
    case 0x93: return Found(field, Fixed(a.remoteControlSetting));
    case 0x97: return Found(field, Fixed(a.timeSetting));
    case 0x98: return Found(field, Fixed(a.dateSetting));
    case 0x99: return Found(field, Fixed(a.powerRestrictionSetting));
    case 0x9A: return Found(field, Fixed(a.cumulativeOperationTime));
    case 0x9D: return Found(field, Variable(a.statusChangePropertyMap));
    case 0x9E: return Found(field, Variable(a.setPropertyMap));
    case 0x9F: return Found(field, Variable(a.getPropertyMap));
    default: return kMidBadArgument;
    }
}

// Common properties such as 0x80 are not found here; they are reached through MidSuperClassField
// with the super-class area.
int MidControllerField(ControllerArea* area, uint8_t epc, LocalField* field)
{
    if (area == nullptr || field == nullptr) {
        return kMidBadArgument;
    }
    ControllerArea& a = *area;
    switch (epc) {
    case 0xC0: return Found(field, Variable(a.controllerId));
    case 0xC1: return Found(field, Fixed(a.managementNumber));
    case 0xC2: return Found(field, Fixed(a.index));
    case 0xC3: return Found(field, Variable(a.equipmentId));
    case 0xC4: return Found(field, Fixed(a.model));
    case 0xC5: return Found(field, Variable(a.name));
    case 0xC6: return Found(field, Fixed(a.connectedStatus));
    case 0xC7: return Found(field, Fixed(a.equipmentFactoryCode));
    case 0xC8: return Found(field, Variable(a.equipmentProductCode));
    case 0xC9: return Found(field, Fixed(a.equipmentDateOfProduction));
    case 0xCA: return Found(field, Fixed(a.registrationUpdateDate));
    case 0xCB: return Found(field, Fixed(a.registrationUpdateVersion));
    case 0xCC: return Found(field, Fixed(a.equipmentInstallationLocation));
    case 0xCD: return Found(field, Fixed(a.equipmentFailStatus));
    case 0xCE: return Found(field, Variable(a.equipmentSetPropertyMap));
    case 0xCF: return Found(field, Variable(a.equipmentGetPropertyMap));
    case 0xE0: return Found(field, Variable(a.installationLocation));
    default: return kMidBadArgument;
    }
}

size_t MidLoadLocalField(const LocalField& field, unsigned char* value)
{
    size_t n = field.size;
    // The stored length is capped by the room, so a length byte of 20 on a 17-byte field still
    // copies 17, while a length of 5 copies 5.
    if (field.length != nullptr && *field.length < n) {
        n = *field.length;
    }
    memcpy(value, field.bytes, n);
    return n;
}

int MidStoreLocalField(const LocalField& field, const unsigned char* value, size_t size, bool* changed)
{
    // Zero-filled to the largest field size, so the whole field can be compared and written from
    // it. Storing 01 02 in a 4-byte field, for example, gives 01 02 00 00 and leaves no remains of
    // an older, longer value.
    unsigned char stored[kMaxFieldSize] = {};
    // Both limits matter: the first protects the field, the second the buffer above. Nothing has
    // been written to the field yet when either fails.
    if (size > field.size || size > kMaxFieldSize) {
        return kMidSizeError;
    }
    // A null value is accepted with size 0, which clears the field and sets a variable field's
    // length to 0.
    if (value == nullptr && size > 0) {
        return kMidBadArgument;
    }
    if (size > 0) {
        memcpy(stored, value, size);
    }
    // Has to be computed before the field is overwritten. The length is compared as well, since
    // zero filling can hide a change: an empty field and one holding a single 00 have the same
    // bytes but lengths 0 and 1.
    const bool differs = memcmp(field.bytes, stored, field.size) != 0 ||
                         (field.length != nullptr && *field.length != size);
    // Writes the full room, not just size bytes. A fixed field given fewer bytes keeps no record
    // of that; its tail simply reads as 0.
    memcpy(field.bytes, stored, field.size);
    if (field.length != nullptr) {
        *field.length = static_cast<uint8_t>(size);
    }
    if (changed != nullptr) {
        *changed = differs;
    }
    return kMidOk;
}

} // namespace tarn
