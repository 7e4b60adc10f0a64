#pragma once

#include <cstdint>

#include "echonet/middleware/property_name_record.h"

namespace tarn {

// One row of the name-table list: a class and its name table. A row without
// a table ends the list.
struct PropertyNameTableEntry
{
    // class group << 16 | class code << 8; 0 for the super class.
    uint32_t classCode;
    const PropertyNameRecord* table;
};

} // namespace tarn
