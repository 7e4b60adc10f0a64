#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

// Switches of the host stack's diagnostic lines, which go to standard output
// (not to the logging facade).
extern uint32_t MidDebugFlags;

// Error lines of the frame builder, the class tables and the local objects.
constexpr uint32_t kMidDebugError = 0x1;
// ESV trace lines of the request server.
constexpr uint32_t kMidDebugEsvTrace = 0x2;
// Entry trace lines that print a function's arguments.
constexpr uint32_t kMidDebugEntryTrace = 0x400;
// Frame dumps of MidDumpFrame.
constexpr uint32_t kMidDebugFrameDump = 0x8000;

// The most bytes of a frame that MidDumpFrame prints.
constexpr size_t kMidDumpMaxBytes = 1024;

// Prints the frame in hex under label ("Recv ", "Send ", "Announce ") when
// kMidDebugFrameDump is set; nothing for a missing frame.
void MidDumpFrame(const char* label, const unsigned char* frame, size_t length);

} // namespace tarn
