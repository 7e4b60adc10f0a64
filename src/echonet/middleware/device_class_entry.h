#pragma once

#include <cstddef>
#include <cstdint>

#include "echonet/middleware/property_analysis_record.h"

namespace tarn {

struct LocalObjectEntry;

// Reads one property of a local object into value (room for 255 bytes);
// flag is the mode of the calling MidGetPropertyLocal.
using MidGetPropertyOperation = int (*)(LocalObjectEntry* entry, uint8_t epc, size_t* size, unsigned char* value,
                                        int flag);
// Stores one property of a local object; flag is the mode of the calling
// MidSetPropertyLocal.
using MidSetPropertyOperation = int (*)(LocalObjectEntry* entry, uint8_t epc, size_t size,
                                        const unsigned char* value, int flag);
// Judges one value: 0 or 4 (kMidOverflowCode, kMidUnderflowCode where a
// numeric check allows the codes, which it may write into value).
using MidRangeCheckOperation = int (*)(uint8_t epc, unsigned char* value, size_t size);

// One device class the stack knows: its properties and the operations of
// local objects of that class.
struct DeviceClassEntry
{
    // class group << 16 | class code << 8 (instance byte 0).
    uint32_t classCode;
    MidGetPropertyOperation getProperty;
    MidSetPropertyOperation setProperty;
    MidRangeCheckOperation rangeCheck;
    const PropertyAnalysisRecord* analysisTable;
};

} // namespace tarn
