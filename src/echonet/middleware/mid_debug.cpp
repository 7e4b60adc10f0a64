/*
 * Prints frames as hex to standard output, gated by a global word of flag bits that is read at
 * every call.
 */
#include "echonet/middleware/mid_debug.h"

#include <cstdio>

namespace tarn {

// Error lines are on from the start, while frame dumps wait until their bit is set.
uint32_t MidDebugFlags = kMidDebugError;

void MidDumpFrame(const char* label, const unsigned char* frame, size_t length)
{
    if (frame == nullptr || (MidDebugFlags & kMidDebugFrameDump) == 0) {
        return;
    }
    printf("--- %s%zu bytes ---\n", label != nullptr ? label : "", length);
    const size_t shown = length < kMidDumpMaxBytes ? length : kMidDumpMaxBytes;
    for (size_t i = 0; i < shown; ++i) {
        printf("%02x ", frame[i]);
        if ((i + 1) % 16 == 0) {
            printf("\n");
        }
    }
    puts("\n-------------------------");
    if (length > kMidDumpMaxBytes) {
        printf("omitted more than %zu bytes...\n", kMidDumpMaxBytes);
    }
}

} // namespace tarn
