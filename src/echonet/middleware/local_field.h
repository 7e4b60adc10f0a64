#pragma once

#include <cstddef>
#include <cstdint>

#include "echonet/middleware/controller_area.h"
#include "echonet/middleware/local_variable_field.h"
#include "echonet/middleware/node_profile_area.h"
#include "echonet/middleware/super_class_area.h"

namespace tarn {

// Where one property of a local data area is stored.
struct LocalField
{
    unsigned char* bytes;
    // The stored length of a variable-size property; null for a fixed one.
    uint8_t* length;
    // Room of bytes: the property's maximum size.
    size_t size;
};

// The field of epc in an area: 0; 4 when the area has none (or is null).
int MidNodeProfileField(NodeProfileArea* area, uint8_t epc, LocalField* field);
int MidSuperClassField(SuperClassArea* area, uint8_t epc, LocalField* field);
// The controller's own fields (0xC0 to 0xCF, 0xE0) only.
int MidControllerField(ControllerArea* area, uint8_t epc, LocalField* field);

// Copies the stored value into value (room for field.size bytes): a
// variable one up to its length (at most its room), a fixed one whole.
// Returns the bytes copied.
size_t MidLoadLocalField(const LocalField& field, unsigned char* value);
// Stores size bytes, the rest of the field zero-filled, and a variable
// field's length. 11 (nothing stored) when they exceed the field; changed
// (may be null) tells whether the stored value differs from before.
int MidStoreLocalField(const LocalField& field, const unsigned char* value, size_t size, bool* changed);

} // namespace tarn
