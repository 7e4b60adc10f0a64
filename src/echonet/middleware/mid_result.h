#pragma once

namespace tarn {

// Result codes of every function of the ECHONET Lite host stack.
enum MidResult : int
{
    kMidOk = 0,
    // Bad or missing argument, value out of range, reply not matching,
    // property absent from a reply.
    kMidBadArgument = 4,
    // No node profile among the local objects.
    kMidNoNodeProfile = 5,
    // Frame or size error: too short, PDC above the maximum, size not matching.
    kMidSizeError = 11,
    // ESV not handled by the request server.
    kMidEsvNotHandled = 16,
    kMidByteOrderError = 20,
    // The value is the overflow or the underflow code of its type.
    kMidOverflowCode = 30,
    kMidUnderflowCode = 31,
    // Object, class or table not found.
    kMidNotFound = 51,
    // EPC in neither the class's analysis table nor the super-class table.
    kMidUnknownEpc = 52,
    // Storing a local property failed.
    kMidSetFailed = 100,
};

} // namespace tarn
