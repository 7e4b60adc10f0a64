#pragma once

#include <cstddef>
#include <cstdint>

#include "echonet/middleware/local_object_entry.h"

namespace tarn {

// The get, set and range operations of the class entries, as local objects
// use them (see MidGetPropertyOperation and its kin). A get copies into a
// value buffer of 255 bytes; every set is bounded by its field.

// Node profile: its own fields only.
int MidNodeProfileGetProperty(LocalObjectEntry* entry, uint8_t epc, size_t* size, unsigned char* value, int flag);
int MidNodeProfileSetProperty(LocalObjectEntry* entry, uint8_t epc, size_t size, const unsigned char* value,
                              int flag);
int MidNodeProfileRangeCheck(uint8_t epc, unsigned char* value, size_t size);

// Super class: 0x80 to 0x9F in the super-class area at the start of a
// device object's data area.
int MidSuperClassGetProperty(LocalObjectEntry* entry, uint8_t epc, size_t* size, unsigned char* value, int flag);
int MidSuperClassSetProperty(LocalObjectEntry* entry, uint8_t epc, size_t size, const unsigned char* value,
                             int flag);
int MidSuperClassRangeCheck(uint8_t epc, unsigned char* value, size_t size);

// Controller: 0xC0 to 0xCF and 0xE0 in its own fields, the rest through the
// super class.
int MidControllerGetProperty(LocalObjectEntry* entry, uint8_t epc, size_t* size, unsigned char* value, int flag);
int MidControllerSetProperty(LocalObjectEntry* entry, uint8_t epc, size_t size, const unsigned char* value,
                             int flag);
int MidControllerRangeCheck(uint8_t epc, unsigned char* value, size_t size);

// The classes without operations of their own: forwarded to the super class.
int MidSharedClassGetProperty(LocalObjectEntry* entry, uint8_t epc, size_t* size, unsigned char* value, int flag);
int MidSharedClassSetProperty(LocalObjectEntry* entry, uint8_t epc, size_t size, const unsigned char* value,
                              int flag);
int MidSharedClassRangeCheck(uint8_t epc, unsigned char* value, size_t size);

} // namespace tarn
