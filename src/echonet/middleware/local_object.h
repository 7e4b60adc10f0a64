#pragma once

#include <cstddef>
#include <cstdint>

#include "echonet/middleware/local_object_entry.h"

namespace tarn {

// The objects the host presents: the node profile 0x0EF001, then the
// controller 0x05FF01. Process-wide and unlocked: written only inside an
// exchange, and the host runs one exchange at a time.
constexpr size_t kMidLocalObjectCount = 2;
extern LocalObjectEntry MidLocalObjects[kMidLocalObjectCount];

constexpr uint32_t kMidNodeProfileEoj = 0x0EF001;
constexpr uint32_t kMidControllerEoj = 0x05FF01;

// Modes of MidSetPropertyLocal and MidGetPropertyLocal.
constexpr int kMidCheckRange = 0;
constexpr int kMidNoRangeCheck = 1;

// Flags of MidCheckNumericRange: the overflow, the underflow code allowed.
constexpr unsigned kMidAllowOverflow = 0x1;
constexpr unsigned kMidAllowUnderflow = 0x2;

// The first active entry whose EOJ is eoj, or, when its instance byte is 0,
// whose class is eoj's: 0; 51 when none; 4 without entry.
int MidFindLocalObject(uint32_t eoj, LocalObjectEntry** entry);
// Stores size bytes as epc of the local object eoj, after its class's range
// check in mode kMidCheckRange. 0, or the codes of the steps that fail.
int MidSetPropertyLocal(uint32_t eoj, uint8_t epc, size_t size, const unsigned char* value, int mode);
// Reads epc of the local object eoj into value (room for 255 bytes), then
// in mode kMidCheckRange judges the value read.
int MidGetPropertyLocal(uint32_t eoj, uint8_t epc, size_t* size, unsigned char* value, int mode);
// Gives the node profile its defaults, maps and object lists: 0; 5 without
// a node profile; 4 when a map cannot be built; 100 when a map or list
// cannot be stored.
int MidSetDefaultNodeProfile();
// Gives every device object (or the one of eoj, when not 0) its defaults
// and maps: 0, 4 or 100 as MidSetDefaultNodeProfile.
int MidSetDefaultDeviceObject(uint32_t eoj);
// Judges a value of type 0x11, 0x12, 0x14, 0x02 or 0x04, in frame byte
// order (value holds the type's width): 0 inside minimum..maximum; 30 or 31
// for the overflow or underflow code when flags allow it, also after
// replacing a value beyond the bounds by that code; else 4.
int MidCheckNumericRange(unsigned char* value, uint8_t type, int64_t minimum, int64_t maximum, unsigned flags);
// Counts a change of epc of the entry and marks it in the change bitmap:
// 0; 4 without entry.
int MidMarkPropertyChanged(LocalObjectEntry* entry, uint8_t epc);

} // namespace tarn
