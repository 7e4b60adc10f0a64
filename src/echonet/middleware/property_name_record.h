#pragma once

#include <cstdint>

namespace tarn {

// The name and unit of one property. A row with EPC 0 and no name ends a
// table.
struct PropertyNameRecord
{
    // Compared by its low byte.
    uint32_t epc;
    const char* name;
    // Null where the property has no unit.
    const char* unit;
};

} // namespace tarn
