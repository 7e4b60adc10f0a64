#pragma once

#include <cstdint>

namespace tarn {

struct LocalObjectEntry;

// What the request server would call for a Set request to a local object.
using MidLocalSetCallback = int (*)(LocalObjectEntry* entry, uint8_t epc, uint8_t size, const unsigned char* value);

// One object that the host presents on the network. Its data area starts
// with the super-class area for a device object (not for the node profile).
struct LocalObjectEntry
{
    // 24 bits used: class group, class code, instance.
    uint32_t eoj;
    void* dataArea;
    MidLocalSetCallback setCallback;
    // 0 hides the entry from every search.
    uint16_t active;
    // Counts property changes, stops at 255.
    uint8_t changeCounter;
    // One bit per EPC 0x80 to 0xFF: byte EPC & 0x0F, bit (EPC >> 4) & 7.
    uint8_t changeBitmap[16];
};

} // namespace tarn
