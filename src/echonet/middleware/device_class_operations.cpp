/*
 * Reads, stores and range-checks single properties of local objects, with one set of functions for
 * each kind of class. A get or set casts the entry's data area to the class's layout, looks up the
 * field for the code and copies the bytes through the shared field helpers. Controller functions
 * try their own fields first and hand other codes to the super class, while the shared ones
 * forward everything. Range checks see only the code and the bytes, and no setter here calls them,
 * so a caller that wants a value judged must do that itself before the set.
 */
#include "echonet/middleware/device_class_operations.h"

#include "echonet/middleware/controller_area.h"
#include "echonet/middleware/local_field.h"
#include "echonet/middleware/local_object.h"
#include "echonet/middleware/mid_result.h"
#include "echonet/middleware/node_profile_area.h"
#include "echonet/middleware/property_analysis_record.h"
#include "echonet/middleware/super_class_area.h"

namespace tarn {

namespace {

// A device object's data area starts with the super-class area.
SuperClassArea* SuperClassAreaOf(LocalObjectEntry* entry)
{
    // This also holds for a controller, because ControllerArea has its SuperClassArea as first
    // member. A null entry yields a null area, which goes on to the field lookup.
    return entry != nullptr ? static_cast<SuperClassArea*>(entry->dataArea) : nullptr;
}

uint32_t Year(const unsigned char* value)
{
    // High byte first: 0x07 0xE8 gives 7 * 256 + 232 = 2024. Callers must have checked that two
    // bytes are there.
    return static_cast<uint32_t>(value[0]) << 8 | value[1];
}

// Year (2 bytes), month, day: year within the bounds, month 1 to 12, day 1
// to 31.
bool IsDate(const unsigned char* value, size_t size, uint32_t minYear)
{
    // The size test has to stay first, since it keeps the later terms from reading past a short
    // value.
    return size >= 4 && Year(value) >= minYear && Year(value) <= 9999 && value[2] >= 1 && value[2] <= 12 &&
           value[3] >= 1 && value[3] <= 31;
}

bool IsOneOf(const unsigned char* value, size_t size, unsigned char a, unsigned char b)
{
    return size >= 1 && (value[0] == a || value[0] == b);
}

bool IsWithin(const unsigned char* value, size_t size, unsigned char low, unsigned char high)
{
    return size >= 1 && value[0] >= low && value[0] <= high;
}

int Verdict(bool valid)
{
    return valid ? kMidOk : kMidBadArgument;
}

// A numeric check of a value at least as wide as its type.
int Numeric(unsigned char* value, size_t size, uint8_t type, size_t width, int64_t minimum, int64_t maximum,
            unsigned flags)
{
    // MidCheckNumericRange is not told the size, so a value too short for its type must be turned
    // away here.
    if (size < width) {
        return kMidBadArgument;
    }
    return MidCheckNumericRange(value, type, minimum, maximum, flags);
}

int GetField(int found, const LocalField& field, size_t* size, unsigned char* value)
{
    // Takes the result of the field lookup so that a failed lookup and a null argument end the
    // same way, with size 0 and kMidBadArgument. The field is not touched in that case.
    if (found != kMidOk || size == nullptr || value == nullptr) {
        if (size != nullptr) {
            *size = 0;
        }
        return kMidBadArgument;
    }
    *size = MidLoadLocalField(field, value);
    return kMidOk;
}

} // namespace

int MidNodeProfileGetProperty(LocalObjectEntry* entry, uint8_t epc, size_t* size, unsigned char* value, int)
{
    LocalField field{};
    const int found = MidNodeProfileField(entry != nullptr ? static_cast<NodeProfileArea*>(entry->dataArea) : nullptr,
                                          epc, &field);
    return GetField(found, field, size, value);
}

int MidNodeProfileSetProperty(LocalObjectEntry* entry, uint8_t epc, size_t size, const unsigned char* value, int)
{
    LocalField field{};
    if (MidNodeProfileField(entry != nullptr ? static_cast<NodeProfileArea*>(entry->dataArea) : nullptr, epc,
                            &field) != kMidOk) {
        return kMidBadArgument;
    }
    bool changed = false;
    const int stored = MidStoreLocalField(field, value, size, &changed);
    // Only the codes 0x80 and 0xD5 are marked, and only after a successful store that reported a
    // change.
    if (stored == kMidOk && changed && (epc == 0x80 || epc == 0xD5)) {
        MidMarkPropertyChanged(entry, epc);
    }
    return stored;
}

int MidNodeProfileRangeCheck(uint8_t epc, unsigned char* value, size_t size)
{
    if (value == nullptr) {
        return kMidBadArgument;
    }
    switch (epc) {
    case 0x80: return Verdict(IsOneOf(value, size, 0x30, 0x31));
    case 0x88: return Verdict(IsOneOf(value, size, 0x41, 0x42));
    case 0x8E: return Verdict(IsDate(value, size, 0));
    // Only the first byte is judged: 84 passes and 85 is refused, whatever follows it.
    case 0xD5: return Verdict(size >= 1 && value[0] < 85);
    // These codes pass with any content and any size; only null has been ruled out above.
    case 0x82: case 0x83: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x9D: case 0x9E: case 0x9F:
    case 0xBF: case 0xD3: case 0xD4: case 0xD6: case 0xD7:
        return kMidOk;
    default: return kMidBadArgument;
    }
}

int MidSuperClassGetProperty(LocalObjectEntry* entry, uint8_t epc, size_t* size, unsigned char* value, int)
{
    LocalField field{};
    const int found = MidSuperClassField(SuperClassAreaOf(entry), epc, &field);
    // This first copy settles the errors, so the code below can rely on a valid field and on
    // non-null size and value.
    const int result = GetField(found, field, size, value);
    if (result != kMidOk) {
        return result;
    }
    // 0x81 and 0x83 are read by their first byte, whatever was stored.
    if (epc == 0x81) {
        *size = field.bytes[0] == 0x01 ? 17 : 1;
    } else if (epc == 0x83) {
        *size = field.bytes[0] == 0xFE ? 17 : 9;
    } else {
        return kMidOk;
    }
    // The size may now differ from the stored length that GetField copied by, so the bytes are
    // copied again to fill all of it.
    for (size_t i = 0; i < *size; ++i) {
        value[i] = field.bytes[i];
    }
    return kMidOk;
}

int MidSuperClassSetProperty(LocalObjectEntry* entry, uint8_t epc, size_t size, const unsigned char* value, int)
{
    LocalField field{};
    // The null test comes first because the 0x81 check below reads value[0] before anything is
    // stored.
    if (value == nullptr || MidSuperClassField(SuperClassAreaOf(entry), epc, &field) != kMidOk) {
        return kMidBadArgument;
    }
    // A first byte of 0x01 needs exactly 17 bytes, any other exactly 1. An empty value is compared
    // with 1 without being read, and so fails too.
    if (epc == 0x81 && size != (size >= 1 && value[0] == 0x01 ? 17U : 1U)) {
        return kMidSizeError;
    }
    bool changed = false;
    const int stored = MidStoreLocalField(field, value, size, &changed);
    if (stored == kMidOk && changed && (epc == 0x80 || epc == 0x81 || epc == 0x88)) {
        MidMarkPropertyChanged(entry, epc);
    }
    return stored;
}

int MidSuperClassRangeCheck(uint8_t epc, unsigned char* value, size_t size)
{
    if (value == nullptr) {
        return kMidBadArgument;
    }
    switch (epc) {
    case 0x80: return Verdict(IsOneOf(value, size, 0x30, 0x31));
    // Refuses 0x02 to 0x07; 0x00, 0x01 and everything from 0x08 up pass.
    case 0x81: return Verdict(size >= 1 && (value[0] < 0x02 || value[0] > 0x07));
    // With these flags the result can also be kMidOverflowCode or kMidUnderflowCode, so a nonzero
    // result is not always a refusal here.
    case 0x84: return Numeric(value, size, kMidTypeU16, 2, 0, 65533, kMidAllowOverflow | kMidAllowUnderflow);
    case 0x85: return Numeric(value, size, kMidTypeU32, 4, 0, 999999999, 0);
    case 0x87: return Numeric(value, size, kMidTypeU8, 1, 0, 100, 0);
    case 0x88:
    case 0x8F: return Verdict(IsOneOf(value, size, 0x41, 0x42));
    case 0x8E: return Verdict(IsDate(value, size, 0));
    case 0x93: return Verdict(IsOneOf(value, size, 0x41, 0x42) || IsOneOf(value, size, 0x61, 0x62));
    case 0x97: return Verdict(size >= 2 && value[0] <= 23 && value[1] <= 59);
    // Year 0 is refused here, whereas 0x8E above accepts it.
    case 0x98: return Verdict(IsDate(value, size, 1));
    case 0x9A: return Verdict(IsWithin(value, size, 0x41, 0x44));
    case 0x82: case 0x83: case 0x86: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x99: case 0x9D:
    case 0x9E: case 0x9F:
        return kMidOk;
    default: return kMidBadArgument;
    }
}

int MidControllerGetProperty(LocalObjectEntry* entry, uint8_t epc, size_t* size, unsigned char* value, int flag)
{
    LocalField field{};
    // A null entry also takes the super-class path, which copes with it through SuperClassAreaOf.
    // Codes that are not the controller's own use the same data area, read as its leading
    // super-class part.
    if (entry == nullptr || MidControllerField(static_cast<ControllerArea*>(entry->dataArea), epc, &field) != kMidOk) {
        return MidSuperClassGetProperty(entry, epc, size, value, flag);
    }
    return GetField(kMidOk, field, size, value);
}

int MidControllerSetProperty(LocalObjectEntry* entry, uint8_t epc, size_t size, const unsigned char* value, int flag)
{
    LocalField field{};
    if (entry == nullptr || MidControllerField(static_cast<ControllerArea*>(entry->dataArea), epc, &field) != kMidOk) {
        return MidSuperClassSetProperty(entry, epc, size, value, flag);
    }
    // kMidOk therefore does not prove that the value was stored; an oversized one leaves the field
    // as it was.
    if (size > field.size) {
        // Dropped without an error, as the controller's own fields always were.
        return kMidOk;
    }
    // No change flag is asked for, so a write to the controller's own fields marks nothing as
    // changed. Only codes handed to the super class above can do that.
    return MidStoreLocalField(field, value, size, nullptr);
}

int MidControllerRangeCheck(uint8_t epc, unsigned char* value, size_t size)
{
    if (value == nullptr) {
        return kMidBadArgument;
    }
    switch (epc) {
    case 0xC0: case 0xC3: case 0xC4: case 0xC5: case 0xC7: case 0xC8: case 0xCE: case 0xCF: case 0xE0:
        return kMidOk;
    case 0xC1:
    case 0xCB: return Numeric(value, size, kMidTypeU16, 2, 0, 65533, 0);
    // The lower bound is 1 here, while 0xC1 and 0xCB also accept 0.
    case 0xC2: return Numeric(value, size, kMidTypeU16, 2, 1, 65533, 0);
    // Passing 0xFF twice makes the two-value helper test for that single value.
    case 0xC6: return Verdict(IsWithin(value, size, 0x41, 0x44) || IsOneOf(value, size, 0xFF, 0xFF));
    case 0xC9: {
        // Unknown (all FF), a date with day 0 allowed, or a year alone.
        if (size < 4) {
            return kMidBadArgument;
        }
        // Needs a test of its own, because FF FF read as a year is 65535 and would fail the bound
        // of 9999.
        const bool unknown = value[0] == 0xFF && value[1] == 0xFF && value[2] == 0xFF && value[3] == 0xFF;
        const bool year = Year(value) >= 1 && Year(value) <= 9999;
        // After a valid year, 05 00 passes as a month without a day and 00 00 as a year alone, but
        // 00 05 fails because a day needs a month.
        const bool monthDay = (value[2] >= 1 && value[2] <= 12 && value[3] <= 31) || (value[2] == 0 && value[3] == 0);
        return Verdict(unknown || (year && monthDay));
    }
    case 0xCA: return Verdict(IsDate(value, size, 1));
    // Refuses 1 to 7.
    case 0xCC: return Verdict(size >= 1 && (value[0] == 0 || value[0] >= 8));
    case 0xCD: return Verdict(IsOneOf(value, size, 0x41, 0x42));
    // A code that neither the controller nor the super class lists ends as kMidBadArgument there.
    default: return MidSuperClassRangeCheck(epc, value, size);
    }
}

int MidSharedClassGetProperty(LocalObjectEntry* entry, uint8_t epc, size_t* size, unsigned char* value, int flag)
{
    if (MidSuperClassGetProperty(entry, epc, size, value, flag) != kMidOk) {
        if (size != nullptr) {
            *size = 0;
        }
        return kMidBadArgument;
    }
    return kMidOk;
}

int MidSharedClassSetProperty(LocalObjectEntry* entry, uint8_t epc, size_t size, const unsigned char* value, int flag)
{
    // Every failure becomes kMidBadArgument, so a wrong length for 0x81 is not reported as
    // kMidSizeError for these classes.
    return MidSuperClassSetProperty(entry, epc, size, value, flag) == kMidOk ? kMidOk : kMidBadArgument;
}

int MidSharedClassRangeCheck(uint8_t epc, unsigned char* value, size_t size)
{
    // Unlike the get and set above, the result is passed on unchanged, so the overflow and
    // underflow codes of 0x84 reach the caller.
    return MidSuperClassRangeCheck(epc, value, size);
}

} // namespace tarn
