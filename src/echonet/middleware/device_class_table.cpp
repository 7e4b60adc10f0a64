/*
 * Holds the constant table of known device classes and answers questions about it: which class an
 * object belongs to, how a property is described, what it is called, and which codes a class
 * offers. An object code is first cut down to its class, the class leads to an analysis or name
 * table, and that table is scanned for the property code. Codes missing there are looked up in the
 * super-class tables. The look-ups write their output only on success; MidGetPropertyMap alone
 * clears its output before searching.
 */
#include "echonet/middleware/device_class_table.h"

#include <cstdio>
#include <cstring>

#include "echonet/middleware/device_class_operations.h"
#include "echonet/middleware/mid_debug.h"
#include "echonet/middleware/mid_result.h"

namespace tarn {

namespace {

// A class that has only the super-class operations; its properties are the
// super-class ones and those of table.
constexpr DeviceClassEntry Shared(uint32_t classCode, const PropertyAnalysisRecord* table = EmptyAnalysisTable)
{
    // The default is a table without properties rather than null, because a null analysis table is
    // what ends the search through DeviceClassTable.
    return {classCode, MidSharedClassGetProperty, MidSharedClassSetProperty, MidSharedClassRangeCheck, table};
}

constexpr DeviceClassEntry NodeProfile()
{
    return {kMidClassNodeProfile, MidNodeProfileGetProperty, MidNodeProfileSetProperty, MidNodeProfileRangeCheck,
            NodeProfileAnalysisTable};
}

constexpr DeviceClassEntry Controller()
{
    return {kMidClassController, MidControllerGetProperty, MidControllerSetProperty, MidControllerRangeCheck,
            ControllerAnalysisTable};
}

// The last row of table with epc that allows one of the access bits (any
// row when they are 0); null when none.
const PropertyAnalysisRecord* ScanAnalysisTable(const PropertyAnalysisRecord* table, uint8_t epc, uint32_t access)
{
    const PropertyAnalysisRecord* found = nullptr;
    // The scan runs to the end row instead of stopping at a match, which lets a later row override
    // an earlier one. Rows with a nonzero reserved field are passed over. The table must not be
    // null; callers see to that.
    for (const PropertyAnalysisRecord* row = table; row->epc != 0; ++row) {
        if (row->epc == epc && row->reserved == 0 && (access == 0 || (row->access & access) != 0)) {
            found = row;
        }
    }
    return found;
}

const PropertyNameRecord* ScanNameTable(const PropertyNameRecord* table, uint8_t epc)
{
    // A row ends the table only when both its code is 0 and its name is null. Only the low byte of
    // the row's code is compared, and the first match wins, unlike in ScanAnalysisTable.
    for (const PropertyNameRecord* row = table; row->epc != 0 || row->name != nullptr; ++row) {
        if ((row->epc & 0xFF) == epc) {
            return row;
        }
    }
    return nullptr;
}

} // namespace

// A class added here needs kDeviceClassCount raised with it, or the initialiser no longer fits the
// array. If a class code appeared twice, the first row would be used.
const DeviceClassEntry DeviceClassTable[kDeviceClassCount + 1] = {
    NodeProfile(),
    Shared(0x002400), Shared(0x013100), Shared(0x013200), Shared(0x013600), Shared(0x013700), Shared(0x013800),
    Shared(0x013A00), Shared(0x013B00), Shared(0x013C00), Shared(0x013D00), Shared(0x013E00), Shared(0x013F00),
    Shared(0x014000), Shared(0x014100), Shared(0x014400), Shared(0x014700), Shared(0x014800), Shared(0x014900),
    Shared(0x015000), Shared(0x015100), Shared(0x015200), Shared(0x015300), Shared(0x015400), Shared(0x026200),
    Shared(0x026800), Shared(0x026900), Shared(0x026A00), Shared(0x026C00), Shared(0x026D00), Shared(0x027000),
    Shared(0x027100), Shared(0x027400), Shared(0x027500), Shared(0x027600), Shared(0x027700), Shared(0x027800),
    Shared(0x027D00, StorageBatteryAnalysisTable),
    Shared(0x028400), Shared(0x028500), Shared(0x028600),
    Shared(0x028800, SmartMeterAnalysisTable),
    Shared(0x029900), Shared(0x029D00), Shared(0x03B000), Shared(0x03B100), Shared(0x03B300), Shared(0x03B400),
    Shared(0x03B500), Shared(0x03B600), Shared(0x03BA00), Shared(0x03BC00), Shared(0x03BD00), Shared(0x03BE00),
    Shared(0x03BF00), Shared(0x03C000), Shared(0x03C100), Shared(0x03C200), Shared(0x03C300), Shared(0x03C400),
    Shared(0x03C700), Shared(0x03C800), Shared(0x03C900), Shared(0x03CA00), Shared(0x03CB00), Shared(0x03CC00),
    Shared(0x03CD00), Shared(0x03CF00), Shared(0x03D000), Shared(0x03D100), Shared(0x03D200), Shared(0x040200),
    Shared(0x040300), Shared(0x040400), Shared(0x040500), Shared(0x05FE00),
    Controller(),
    Shared(0x027900, HouseholdSolarAnalysisTable),
    {0, nullptr, nullptr, nullptr, nullptr},
};

// MidFindDeviceClass cannot return this entry, as it searches only the table above.
const DeviceClassEntry SuperClassEntry = {0, MidSuperClassGetProperty, MidSuperClassSetProperty,
                                          MidSuperClassRangeCheck, SuperClassAnalysisTable};

int MidFindDeviceClass(uint32_t eoj, const DeviceClassEntry** entry)
{
    if (entry == nullptr) {
        return kMidBadArgument;
    }
    // The end row is recognised by its null analysis table before its class code 0 is compared, so
    // an object of class 0 is not found rather than matched to it. For example, 0x027D01 is masked
    // to 0x027D00 and finds the storage battery row.
    for (const DeviceClassEntry* row = DeviceClassTable; row->analysisTable != nullptr; ++row) {
        if (row->classCode == MidClassOf(eoj)) {
            *entry = row;
            return kMidOk;
        }
    }
    return kMidNotFound;
}

int MidGetAnalysisTable(uint32_t eoj, const PropertyAnalysisRecord** table)
{
    if (table == nullptr) {
        return kMidBadArgument;
    }
    const DeviceClassEntry* entry = nullptr;
    const int result = MidFindDeviceClass(eoj, &entry);
    if (result != kMidOk) {
        return result;
    }
    *table = entry->analysisTable;
    return kMidOk;
}

int MidFindAnalysisRecord(uint32_t eoj, uint8_t epc, uint32_t access, const PropertyAnalysisRecord* table,
                          const PropertyAnalysisRecord** record)
{
    if (table == nullptr || record == nullptr) {
        return kMidBadArgument;
    }
    // The caller's table is used as given and not checked against eoj, which only decides about
    // the super-class step below. A row that has the code but not the wanted access counts as
    // absent, so the super-class row may still answer.
    const PropertyAnalysisRecord* found = ScanAnalysisTable(table, epc, access);
    // The node profile is no device object: it has no super-class properties.
    if (found == nullptr && MidClassOf(eoj) != kMidClassNodeProfile) {
        found = ScanAnalysisTable(SuperClassAnalysisTable, epc, access);
    }
    if (found == nullptr) {
        return kMidUnknownEpc;
    }
    *record = found;
    return kMidOk;
}

int MidFindNameTable(uint32_t eoj, const PropertyNameRecord** table)
{
    if (table == nullptr) {
        return kMidBadArgument;
    }
    // Starts at the second entry because the first is the super-class table, which serves as the
    // fallback below.
    for (const PropertyNameTableEntry* row = PropertyNameTableList + 1; row->table != nullptr; ++row) {
        if (row->classCode == MidClassOf(eoj)) {
            *table = row->table;
            return kMidOk;
        }
    }
    // The entry itself is not used; the search only separates a known class without names of its
    // own from an unknown one.
    const DeviceClassEntry* entry = nullptr;
    if (MidFindDeviceClass(eoj, &entry) != kMidOk) {
        return kMidNotFound;
    }
    *table = SuperClassNameTable;
    return kMidOk;
}

int MidFindPropertyName(uint8_t epc, const PropertyNameRecord* table, const PropertyNameRecord** record)
{
    if (table == nullptr || record == nullptr) {
        return kMidBadArgument;
    }
    const PropertyNameRecord* found = ScanNameTable(table, epc);
    // The comparison avoids scanning the same table twice. The node profile falls back to the
    // super-class names as well, although MidFindAnalysisRecord denies it the super-class
    // properties.
    if (found == nullptr && table != SuperClassNameTable) {
        found = ScanNameTable(SuperClassNameTable, epc);
    }
    if (found == nullptr) {
        return kMidUnknownEpc;
    }
    *record = found;
    return kMidOk;
}

int MidGetPropertyMap(uint32_t eoj, unsigned char* map, size_t* size, uint32_t access)
{
    if (map == nullptr || size == nullptr) {
        return kMidBadArgument;
    }
    // The bitmap below only sets bits, so it relies on this clearing. The whole 17 bytes are
    // written even when a short list or an error follows, so map must always have that much room.
    memset(map, 0, kMidPropertyMapSize);
    *size = 0;
    const DeviceClassEntry* entry = nullptr;
    if (MidFindDeviceClass(eoj, &entry) != kMidOk) {
        if ((MidDebugFlags & kMidDebugError) != 0) {
            printf("[MidGetPropertyMap]:analyze table not find [veoj=0x%lX]\n", static_cast<unsigned long>(eoj));
        }
        return kMidNotFound;
    }
    const bool withSuperClass = entry->classCode != kMidClassNodeProfile;
    // One slot for each code from 0x80 to 0xFF, so the array cannot overflow.
    uint8_t codes[128];
    size_t count = 0;
    // The counter is wider than a byte because a uint8_t would wrap from 0xFF to 0 and the loop
    // would not end.
    for (unsigned code = 0x80; code <= 0xFF; ++code) {
        const uint8_t epc = static_cast<uint8_t>(code);
        if (ScanAnalysisTable(entry->analysisTable, epc, access) != nullptr ||
            (withSuperClass && ScanAnalysisTable(SuperClassAnalysisTable, epc, access) != nullptr)) {
            codes[count++] = epc;
        }
    }
    map[0] = static_cast<unsigned char>(count);
    // The codes are listed in ascending order after the count: 0x80, 0x82 and 0xD6 give 03 80 82
    // D6 with size 4.
    if (count < 16) {
        memcpy(map + 1, codes, count);
        *size = count + 1;
        return kMidOk;
    }
    for (size_t i = 0; i < count; ++i) {
        // The low half of the code picks the byte and the high half, less 8, the bit: 0x80 sets
        // bit 0 of map[1], and 0xD6 sets bit 5 of map[7].
        map[1 + (codes[i] & 0x0F)] |= static_cast<unsigned char>(1U << ((codes[i] >> 4) & 7));
    }
    *size = kMidPropertyMapSize;
    return kMidOk;
}

} // namespace tarn
