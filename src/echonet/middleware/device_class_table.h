#pragma once

#include <cstddef>
#include <cstdint>

#include "echonet/middleware/device_class_entry.h"
#include "echonet/middleware/property_analysis_record.h"
#include "echonet/middleware/property_name_record.h"
#include "echonet/middleware/property_name_table_entry.h"

namespace tarn {

// The device classes the stack knows, searched in order; a null entry ends
// the table.
constexpr size_t kDeviceClassCount = 78;
extern const DeviceClassEntry DeviceClassTable[kDeviceClassCount + 1];
// The properties 0x80 to 0x9F that every device object shares; class code 0,
// outside the table.
extern const DeviceClassEntry SuperClassEntry;

// Analysis tables, each ended by a row with EPC 0.
extern const PropertyAnalysisRecord SuperClassAnalysisTable[];
extern const PropertyAnalysisRecord NodeProfileAnalysisTable[];
extern const PropertyAnalysisRecord StorageBatteryAnalysisTable[];
extern const PropertyAnalysisRecord ControllerAnalysisTable[];
extern const PropertyAnalysisRecord HouseholdSolarAnalysisTable[];
extern const PropertyAnalysisRecord SmartMeterAnalysisTable[];
// The table of the classes that have only the super-class properties.
extern const PropertyAnalysisRecord EmptyAnalysisTable[];

// Name tables, each ended by a row with EPC 0 and no name.
extern const PropertyNameRecord SuperClassNameTable[];
extern const PropertyNameRecord NodeProfileNameTable[];
extern const PropertyNameRecord StorageBatteryNameTable[];
extern const PropertyNameRecord SmartMeterNameTable[];
extern const PropertyNameRecord ControllerNameTable[];
extern const PropertyNameRecord HouseholdSolarNameTable[];
// The super-class table first, then one per class that has names of its own.
extern const PropertyNameTableEntry PropertyNameTableList[];

// Classes of the objects the stack treats apart (EOJ & 0xFFFF00).
constexpr uint32_t kMidClassNodeProfile = 0x0EF000;
constexpr uint32_t kMidClassController = 0x05FF00;
constexpr uint32_t kMidClassStorageBattery = 0x027D00;
constexpr uint32_t kMidClassHouseholdSolar = 0x027900;
constexpr uint32_t kMidClassSmartMeter = 0x028800;

// Size of a property map: a count and up to 16 codes or bitmap bytes.
constexpr size_t kMidPropertyMapSize = 17;

inline uint32_t MidClassOf(uint32_t eoj)
{
    return eoj & 0xFFFF00;
}

// The entry of the EOJ's class (instance byte ignored): 0; 51 when none; 4
// without entry.
int MidFindDeviceClass(uint32_t eoj, const DeviceClassEntry** entry);
// The analysis table of the EOJ's class: 0; 51 when none; 4 without table.
int MidGetAnalysisTable(uint32_t eoj, const PropertyAnalysisRecord** table);
// The record of epc in table, then (but for the node profile) in the
// super-class table; with access bits (0 = any) the record must allow one
// of them. The last matching row wins. 0; 52 when absent; 4 without table
// or record.
int MidFindAnalysisRecord(uint32_t eoj, uint8_t epc, uint32_t access, const PropertyAnalysisRecord* table,
                          const PropertyAnalysisRecord** record);
// The class's name table, or the super-class one for a class of the table
// without names of its own: 0; 51 for a class not in DeviceClassTable; 4
// without table.
int MidFindNameTable(uint32_t eoj, const PropertyNameRecord** table);
// The name of epc in table, then in the super-class name table: 0; 52 when
// absent; 4 without table or record.
int MidFindPropertyName(uint8_t epc, const PropertyNameRecord* table, const PropertyNameRecord** record);
// The property map (kMidPropertyMapSize bytes) of the codes 0x80 to 0xFF
// of the class that allow one of the access bits (0 = any): up to 15 codes
// listed, from 16 on in bitmap form. 0; 51 for a class not in the table; 4
// without map or size.
int MidGetPropertyMap(uint32_t eoj, unsigned char* map, size_t* size, uint32_t access);

} // namespace tarn
