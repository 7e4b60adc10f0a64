/*
 * Holds the table of objects the host presents and reads, writes and initialises their properties.
 * A get or set first resolves the object, its device class entry and the property's record, then
 * goes through that class's own range check and accessor functions. The default setters take the
 * same route through MidSetPropertyLocal, so defaults, property maps and object lists are checked
 * like other values. MidCheckNumericRange and MidMarkPropertyChanged are helpers that work on the
 * value or entry given to them. The object table is shared and unlocked.
 */
#include "echonet/middleware/local_object.h"

#include <cstdio>
#include <cstring>

#include "echonet/middleware/controller_area.h"
#include "echonet/middleware/device_class_table.h"
#include "echonet/middleware/mid_debug.h"
#include "echonet/middleware/mid_result.h"
#include "echonet/middleware/node_profile_area.h"

namespace tarn {

namespace {

// The two areas are the static storage behind the dataArea pointers in MidLocalObjects; they start
// zeroed and last as long as the process.
NodeProfileArea nodeProfileArea;
ControllerArea controllerArea;

// The most objects an instance list holds (3 bytes each behind its count).
constexpr size_t kMaxListedInstances = 84;
// The most classes a class list holds (2 bytes each behind its count).
constexpr size_t kMaxListedClasses = 8;
constexpr size_t kMaxValueSize = 255;

// One default value, in frame byte order; bytes beyond those given are 0.
struct DefaultValue
{
    uint8_t epc;
    uint8_t size;
    // Room for the longest default, the 17 bytes of 0x83. No size in the tables may exceed it,
    // because MidSetPropertyLocal copies size bytes from here.
    uint8_t bytes[17];
};

// Stored in this order, before the property maps. 0xBF is kept apart below because it is stored
// after them.
const DefaultValue kNodeProfileDefaults[] = {
    {0x80, 1, {0x30}},
    {0x82, 4, {0x01, 0x0C, 0x01, 0x00}},
    {0x83, 17, {0xFE}},
    {0x88, 1, {0x42}},
    {0x89, 2, {}},
    {0x8A, 3, {}},
    {0x8B, 3, {}},
    {0x8C, 12, {}},
    {0x8D, 12, {}},
    {0x8E, 4, {0x07, 0xD0, 0x01, 0x01}},
};

const DefaultValue kNodeProfileUnitInformation = {0xBF, 2, {}};

// Release "J" in 0x82.
const DefaultValue kDeviceObjectDefaults[] = {
    {0x80, 1, {0x30}},
    {0x81, 1, {0x00}},
    {0x82, 4, {0x00, 0x00, 0x4A, 0x00}},
    {0x83, 17, {}},
    {0x84, 2, {}},
    {0x85, 4, {}},
    {0x86, 4, {}},
    {0x87, 1, {}},
    {0x88, 1, {0x42}},
    {0x89, 2, {}},
    {0x8A, 3, {}},
    {0x8B, 3, {}},
    {0x8C, 12, {}},
    {0x8D, 12, {}},
    {0x8E, 4, {0x07, 0xD0, 0x01, 0x01}},
    {0x8F, 1, {0x42}},
    {0x93, 1, {0x41}},
    {0x97, 2, {}},
    {0x98, 4, {0x07, 0xD0, 0x01, 0x01}},
    {0x99, 2, {}},
    {0x9A, 5, {0x41}},
};

// Every diagnostic line of this file depends on this flag; return codes do not.
bool Printing()
{
    return (MidDebugFlags & kMidDebugError) != 0;
}

// uint32_t has no fixed printf length of its own; the cast makes the argument match %lX.
unsigned long Hex(uint32_t eoj)
{
    return static_cast<unsigned long>(eoj);
}

bool IsNodeProfile(const LocalObjectEntry& entry)
{
    // Compares classes rather than whole EOJs, so the instance number does not matter.
    return MidClassOf(entry.eoj) == kMidClassNodeProfile;
}

// The local object, its class entry and the record of epc behind eoj.
struct LocalTarget
{
    // All three pointers are borrowed. The entry points into MidLocalObjects, so a write through
    // it changes the live object.
    LocalObjectEntry* entry;
    const DeviceClassEntry* device;
    const PropertyAnalysisRecord* record;
};

// 0 with the target; else the code of the lookup that failed, after its
// line, which starts with the calling function's name and mode.
int FindLocalTarget(const char* function, uint32_t eoj, uint8_t epc, int mode, LocalTarget* target)
{
    if (MidFindLocalObject(eoj, &target->entry) != kMidOk) {
        if (Printing()) {
            printf("[%s]%d:local object not find [eoj=0x%lX]\n", function, mode, Hex(eoj));
        }
        return kMidNotFound;
    }
    if (MidFindDeviceClass(eoj, &target->device) != kMidOk) {
        if (Printing()) {
            printf("[%s]%d:device table not find [veoj=0x%lX]\n", function, mode, Hex(eoj));
        }
        return kMidNotFound;
    }
    // Unlike the two lookups above, which report kMidNotFound, this one passes its own code on to
    // the caller unchanged.
    const int found = MidFindAnalysisRecord(eoj, epc, 0, target->device->analysisTable, &target->record);
    if (found != kMidOk && Printing()) {
        printf("[%s]%d:anlz_tbl check error! [veoj=0x%lX][epc=%02x][ret=%ld]\n", function, mode, Hex(eoj), epc,
               static_cast<long>(found));
    }
    return found;
}

// A default whose storing fails only warns; the next one follows.
void SetWithWarning(uint32_t eoj, const DefaultValue& value)
{
    if (MidSetPropertyLocal(eoj, value.epc, value.size, value.bytes, kMidCheckRange) != kMidOk && Printing()) {
        printf("EPC[0x%02X] Warning: Set Property Error! [size=%d]\n", value.epc, value.size);
    }
}

// 0x9D, 0x9E and 0x9F from the class's Anno, Set and Get maps: 0, 4 when a
// map cannot be built, 100 when it cannot be stored.
int SetPropertyMaps(uint32_t eoj)
{
    // The position in this array becomes the number 1 to 3 in the error lines. The first failure
    // ends the function, so maps already stored stay and later ones keep their former content.
    const struct
    {
        uint8_t epc;
        uint32_t access;
    } maps[] = {{0x9D, kMidAccessAnno}, {0x9E, kMidAccessSet}, {0x9F, kMidAccessGet}};
    for (size_t i = 0; i < sizeof maps / sizeof maps[0]; ++i) {
        unsigned char map[kMidPropertyMapSize];
        size_t size = 0;
        if (MidGetPropertyMap(eoj, map, &size, maps[i].access) != kMidOk) {
            if (Printing()) {
                printf("EPC[0x%02X] GetPropertyMap Error!-%zu [size=%zu]\n", maps[i].epc, i + 1, size);
            }
            return kMidBadArgument;
        }
        // MidSetPropertyLocal refuses size 0, so an empty map would otherwise end as
        // kMidSetFailed. Skipping it leaves the stored map as it was.
        if (size == 0) {
            continue;
        }
        if (MidSetPropertyLocal(eoj, maps[i].epc, size, map, kMidCheckRange) != kMidOk) {
            if (Printing()) {
                printf("EPC[0x%02X] Set Property Error!-%zu [size=%zu]\n", maps[i].epc, i + 1, size);
            }
            return kMidSetFailed;
        }
    }
    return kMidOk;
}

// Stores a list of the node profile (none when it is empty): 0, or 100
// with the line of its step.
int SetList(uint32_t eoj, uint8_t epc, const unsigned char* bytes, size_t size, int step)
{
    // Size 0 would be refused by MidSetPropertyLocal. The property keeps whatever it held before;
    // it is not cleared.
    if (size == 0) {
        return kMidOk;
    }
    if (MidSetPropertyLocal(eoj, epc, size, bytes, kMidCheckRange) != kMidOk) {
        if (Printing()) {
            printf("EPC[0x%02X] Set Property Error!-%d [size=%zu]\n", epc, step, size);
        }
        return kMidSetFailed;
    }
    return kMidOk;
}

bool Active(const LocalObjectEntry& entry)
{
    return entry.active != 0;
}

// True when an active entry before index has the class of the one at index.
bool ClassSeenBefore(size_t index)
{
    // Makes a class count once, at its first active entry. Inactive entries before index are
    // ignored, so they cannot hide the class of a later active one.
    const uint32_t classCode = MidClassOf(MidLocalObjects[index].eoj);
    for (size_t i = 0; i < index; ++i) {
        if (Active(MidLocalObjects[i]) && MidClassOf(MidLocalObjects[i].eoj) == classCode) {
            return true;
        }
    }
    return false;
}

// Writes the lowest byte last: width 3 and value 0x05FF01 give 05 FF 01. Bits above the width are
// dropped.
void PutBigEndian(unsigned char* out, size_t width, uint64_t value)
{
    for (size_t i = 0; i < width; ++i) {
        out[width - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// 0xD3 to 0xD7 from the active local objects.
int SetObjectLists(uint32_t eoj)
{
    // With both entries of the table active, the node profile adds only to classes, and the
    // controller adds to all three counters. The results are 00 00 01 for 0xD3, 00 02 for 0xD4, 01
    // 05 FF 01 for 0xD5 and 0xD6, and 01 05 FF for 0xD7.
    size_t instances = 0;
    size_t classes = 0;
    size_t deviceClasses = 0;
    // Byte 0 is reserved for the count and filled in just before storing. A full list takes 1 + 3
    // * 84 = 253 bytes, which still fits a one-byte property size.
    unsigned char instanceList[1 + 3 * kMaxListedInstances] = {};
    unsigned char classList[1 + 2 * kMaxListedClasses] = {};
    size_t listed = 0;
    size_t classesListed = 0;
    for (size_t i = 0; i < kMidLocalObjectCount; ++i) {
        const LocalObjectEntry& entry = MidLocalObjects[i];
        if (!Active(entry)) {
            continue;
        }
        const bool newClass = !ClassSeenBefore(i);
        // Has to precede the node profile test below, since 0xD4 counts that profile's class while
        // the lists leave it out.
        classes += newClass ? 1 : 0;
        if (IsNodeProfile(entry)) {
            continue;
        }
        // Counts on beyond the room of the list, so the total stays right when entries no longer
        // fit.
        ++instances;
        if (listed < kMaxListedInstances) {
            PutBigEndian(instanceList + 1 + 3 * listed++, 3, entry.eoj & 0xFFFFFF);
        }
        if (newClass) {
            ++deviceClasses;
            if (classesListed < kMaxListedClasses) {
                PutBigEndian(classList + 1 + 2 * classesListed++, 2, MidClassOf(entry.eoj) >> 8);
            }
        }
    }
    unsigned char instanceCount[3];
    PutBigEndian(instanceCount, sizeof instanceCount, instances);
    unsigned char classCount[2];
    PutBigEndian(classCount, sizeof classCount, classes);
    // Steps 4 to 8 continue the numbering of the three maps in the error lines. After a failure
    // the remaining lists are not stored.
    int result = SetList(eoj, 0xD3, instanceCount, sizeof instanceCount, 4);
    if (result == kMidOk) {
        result = SetList(eoj, 0xD4, classCount, sizeof classCount, 5);
    }
    const size_t listSize = listed == 0 ? 0 : 1 + 3 * listed;
    if (result == kMidOk) {
        // 0xD5 and 0xD6 share one buffer and differ only in the count byte: 0xD5 gives the entries
        // present, 0xD6 all device objects up to 255. With 100 objects the counts would be 84 and
        // 100, in front of the same 84 entries.
        instanceList[0] = static_cast<unsigned char>(listed);
        result = SetList(eoj, 0xD5, instanceList, listSize, 6);
    }
    if (result == kMidOk) {
        instanceList[0] = static_cast<unsigned char>(instances < 255 ? instances : 255);
        result = SetList(eoj, 0xD6, instanceList, listSize, 7);
    }
    if (result == kMidOk) {
        classList[0] = static_cast<unsigned char>(deviceClasses < 255 ? deviceClasses : 255);
        result = SetList(eoj, 0xD7, classList, classesListed == 0 ? 0 : 1 + 2 * classesListed, 8);
    }
    return result;
}

// Width, signedness and codes of a numeric type; false for other types.
struct NumericType
{
    size_t width;
    bool isSigned;
    uint64_t overflowCode;
    uint64_t underflowCode;
};

// The codes sit at the ends of each type: for unsigned ones the two highest values, for signed
// ones the highest as overflow and the lowest as underflow. They are raw bit patterns, to be
// compared before sign extension.
bool NumericTypeOf(uint8_t type, NumericType* numeric)
{
    switch (type) {
    case kMidTypeU8: *numeric = {1, false, 0xFF, 0xFE}; return true;
    case kMidTypeU16: *numeric = {2, false, 0xFFFF, 0xFFFE}; return true;
    case kMidTypeU32: *numeric = {4, false, 0xFFFFFFFF, 0xFFFFFFFE}; return true;
    case kMidTypeS16: *numeric = {2, true, 0x7FFF, 0x8000}; return true;
    case kMidTypeS32: *numeric = {4, true, 0x7FFFFFFF, 0x80000000}; return true;
    default: return false;
    }
}

} // namespace

// Both objects start active, without a callback and with no changes recorded. Raising
// kMidLocalObjectCount without adding a row gives a zeroed entry, which counts as inactive.
LocalObjectEntry MidLocalObjects[kMidLocalObjectCount] = {
    {kMidNodeProfileEoj, &nodeProfileArea, nullptr, 1, 0, {}},
    {kMidControllerEoj, &controllerArea, nullptr, 1, 0, {}},
};

int MidFindLocalObject(uint32_t eoj, LocalObjectEntry** entry)
{
    if (entry == nullptr) {
        return kMidBadArgument;
    }
    // An EOJ ending in 00 stands for its class: 0x05FF00 finds 0x05FF01. With several instances
    // the first active one in table order wins.
    const bool byClass = (eoj & 0xFF) == 0;
    for (LocalObjectEntry& candidate : MidLocalObjects) {
        if (!Active(candidate)) {
            continue;
        }
        if (candidate.eoj == eoj || (byClass && MidClassOf(candidate.eoj) == MidClassOf(eoj))) {
            *entry = &candidate;
            return kMidOk;
        }
    }
    return kMidNotFound;
}

int MidSetPropertyLocal(uint32_t eoj, uint8_t epc, size_t size, const unsigned char* value, int mode)
{
    if (value == nullptr) {
        return kMidBadArgument;
    }
    if (size == 0) {
        return kMidSizeError;
    }
    // Only 24 bits identify an object; anything above them would defeat the whole-value comparison
    // in MidFindLocalObject.
    eoj &= 0xFFFFFF;
    LocalTarget target{};
    const int found = FindLocalTarget("MidSetPropertyLocal", eoj, epc, mode, &target);
    if (found != kMidOk) {
        return found;
    }
    const PropertyAnalysisRecord* record = target.record;
    const DeviceClassEntry* device = target.device;
    // The property's maximum must be enforced before the copy into the fixed buffer below.
    if (size > record->maxSize) {
        if (Printing()) {
            printf("[MidSetPropertyLocal]%d:size overflow! [veoj=0x%lX][epc=%02x][max_size=%d][size=%zu]\n", mode,
                   Hex(eoj), epc, record->maxSize, size);
        }
        return kMidSizeError;
    }
    // The range check may put the overflow or underflow code in place of the
    // value; that is what gets stored, the caller's bytes stay as they are.
    unsigned char checked[kMaxValueSize];
    memcpy(checked, value, size);
    // Only kMidBadArgument rejects the value. Other results, such as kMidOverflowCode, let the
    // possibly rewritten copy go on to be stored.
    if (mode == kMidCheckRange && device->rangeCheck(epc, checked, size) == kMidBadArgument) {
        if (Printing()) {
            printf("[MidSetPropertyLocal]%d:Range check error! [veoj=0x%lX][epc=%02x]\n", mode, Hex(eoj), epc);
        }
        return kMidBadArgument;
    }
    // The mode is passed on to the class's function, and any failure there is reported as
    // kMidBadArgument whatever its own code was.
    if (device->setProperty(target.entry, epc, size, checked, mode) != kMidOk) {
        if (Printing()) {
            printf("[MidSetPropertyLocal]%d:DevSetProperty error! [veoj=0x%lX][epc=%02x]\n", mode, Hex(eoj), epc);
        }
        return kMidBadArgument;
    }
    return kMidOk;
}

int MidGetPropertyLocal(uint32_t eoj, uint8_t epc, size_t* size, unsigned char* value, int mode)
{
    if (size == nullptr || value == nullptr) {
        return kMidBadArgument;
    }
    *size = 0;
    eoj &= 0xFFFFFF;
    LocalTarget target{};
    const int found = FindLocalTarget("MidGetPropertyLocal", eoj, epc, mode, &target);
    if (found != kMidOk) {
        return found;
    }
    const DeviceClassEntry* device = target.device;
    // On failure the size is set back to 0, because the class's function may already have written
    // one.
    if (device->getProperty(target.entry, epc, size, value, mode) != kMidOk) {
        if (Printing()) {
            printf("[MidGetPropertyLocal]%d:get property error [veoj=0x%lX][epc=%02x]\n", mode, Hex(eoj), epc);
        }
        *size = 0;
        return kMidBadArgument;
    }
    if (mode == kMidCheckRange) {
        // Works directly on the caller's buffer, so a replacement by an overflow or underflow code
        // shows up in the value returned. A rejected value keeps its size and bytes in the
        // caller's variables; only the result tells.
        const int checked = device->rangeCheck(epc, value, *size);
        if (checked == kMidBadArgument) {
            if (Printing()) {
                printf("[MidGetPropertyLocal]%d:range check error! [veoj=0x%lX][epc=%02x][ret=%ld]\n", mode,
                       Hex(eoj), epc, static_cast<long>(checked));
            }
            return kMidBadArgument;
        }
    }
    return kMidOk;
}

int MidSetDefaultNodeProfile()
{
    LocalObjectEntry* entry = nullptr;
    // Searches by class, so the profile is found whatever its instance number; the entry's full
    // EOJ is used from there on.
    if (MidFindLocalObject(kMidClassNodeProfile, &entry) != kMidOk) {
        if (Printing()) {
            puts("Node profile not found");
        }
        return kMidNoNodeProfile;
    }
    const uint32_t eoj = entry->eoj;
    // A default that cannot be stored does not stop the setup, whereas a failing map or list below
    // ends it with its code.
    for (const DefaultValue& value : kNodeProfileDefaults) {
        SetWithWarning(eoj, value);
    }
    const int maps = SetPropertyMaps(eoj);
    if (maps != kMidOk) {
        return maps;
    }
    SetWithWarning(eoj, kNodeProfileUnitInformation);
    return SetObjectLists(eoj);
}

int MidSetDefaultDeviceObject(uint32_t eoj)
{
    for (const LocalObjectEntry& entry : MidLocalObjects) {
        // Here eoj must match in full: unlike in MidFindLocalObject, an instance byte of 0 does
        // not select a class. When nothing matches, the result is still kMidOk.
        if (!Active(entry) || IsNodeProfile(entry) || (eoj != 0 && entry.eoj != eoj)) {
            continue;
        }
        for (const DefaultValue& value : kDeviceObjectDefaults) {
            SetWithWarning(entry.eoj, value);
        }
        const int maps = SetPropertyMaps(entry.eoj);
        if (maps != kMidOk) {
            // Ends the whole loop, so objects later in the table receive no defaults either.
            return maps;
        }
    }
    return kMidOk;
}

int MidCheckNumericRange(unsigned char* value, uint8_t type, int64_t minimum, int64_t maximum, unsigned flags)
{
    NumericType numeric{};
    if (value == nullptr || !NumericTypeOf(type, &numeric)) {
        return kMidBadArgument;
    }
    uint64_t raw = 0;
    for (size_t i = 0; i < numeric.width; ++i) {
        raw = raw << 8 | value[i];
    }
    const bool overflowAllowed = (flags & kMidAllowOverflow) != 0;
    const bool underflowAllowed = (flags & kMidAllowUnderflow) != 0;
    // The codes are recognised before the bounds are applied, since they usually lie outside them.
    // Without the matching flag the same bytes are judged as an ordinary number: 0xFF in an
    // unsigned byte is then 255.
    if (overflowAllowed && raw == numeric.overflowCode) {
        return kMidOverflowCode;
    }
    if (underflowAllowed && raw == numeric.underflowCode) {
        return kMidUnderflowCode;
    }
    int64_t number = static_cast<int64_t>(raw);
    // Tests the sign bit of the type's width and subtracts the full range when it is set. For two
    // bytes, FF F6 is 65526, and 65526 - 65536 gives -10.
    if (numeric.isSigned && (raw >> (8 * numeric.width - 1)) != 0) {
        number -= static_cast<int64_t>(1) << (8 * numeric.width);
    }
    if (number > maximum) {
        if (!overflowAllowed) {
            return kMidBadArgument;
        }
        // Rewrites the caller's bytes in place. An unsigned byte of 120 against a maximum of 100
        // becomes FF when overflow is allowed.
        PutBigEndian(value, numeric.width, numeric.overflowCode);
        return kMidOverflowCode;
    }
    if (number < minimum) {
        if (!underflowAllowed) {
            return kMidBadArgument;
        }
        // Likewise for the lower bound: a signed two-byte -200 against a minimum of -100 becomes
        // 80 00.
        PutBigEndian(value, numeric.width, numeric.underflowCode);
        return kMidUnderflowCode;
    }
    return kMidOk;
}

int MidMarkPropertyChanged(LocalObjectEntry* entry, uint8_t epc)
{
    if (entry == nullptr) {
        return kMidBadArgument;
    }
    // Stops at 255, since wrapping to 0 would look like no change at all. Repeated changes of one
    // EPC count each time, though its bit is set only once.
    if (entry->changeCounter < 255) {
        ++entry->changeCounter;
    }
    // EPC 0xD5 lands in byte 5, bit 5: the low digit picks the byte, and 0xD & 7 is 5. Codes below
    // 0x80 must not be passed, as 0x05 would share the bit of 0x85.
    entry->changeBitmap[epc & 0x0F] |= static_cast<uint8_t>(1U << ((epc >> 4) & 7));
    return kMidOk;
}

} // namespace tarn
