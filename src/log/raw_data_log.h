#pragma once

#include <cstddef>
#include <string>

namespace tarn {

// The raw frames exchanged with the RS485 daemon, as hex text, to the console
// and RawData.log. Each direction is switched by a bit of the logger setting
// "EnableRawDataLog" (1 received, 2 sent), read at Init; before Init nothing
// is written. Callable from any thread.
class RawDataLog
{
public:
    static const std::string kLoggerName; // "com.brightmoor.tarnwicklogger_raw"
    static const std::string kFileName;   // "RawData.log"

    virtual ~RawDataLog() = default;

    // Sets up the appenders and the switches from the logger settings. A
    // later call replaces them.
    static void Init();

    // "[<tag>] [IN] [<hex>]" for a received frame, "[<tag>] [OUT] [<hex>]"
    // for a sent one; the tag is the caller's label of the device.
    static void InLog(const std::string& tag, const unsigned char* data, std::size_t length);
    static void OutLog(const std::string& tag, const unsigned char* data, std::size_t length);

    // Writes out the buffered lines of RawData.log.
    static void Flush();
};

} // namespace tarn
