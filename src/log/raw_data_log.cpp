/*
 * Turns each frame given to InLog or OutLog into one line of hex text and hands it to a single
 * shared LogOutput. Init copies two bits of the settings into a pair of atomic flags, and the
 * logging calls look only at those flags, so a direction stays silent until Init has found a
 * settings source that enables it.
 */
#include "log/raw_data_log.h"

#include "log/log_file_setup.h"
#include "log/log_output.h"
#include "log/log_settings.h"

#include <atomic>

namespace tarn {

const std::string RawDataLog::kLoggerName = "com.brightmoor.tarnwicklogger_raw";
const std::string RawDataLog::kFileName = "RawData.log";

namespace {

constexpr int kInfo = 1;
constexpr int kInBit = 1;
constexpr int kOutBit = 2;

std::atomic<bool> g_inEnabled{false};
std::atomic<bool> g_outEnabled{false};

// Never destroyed: other threads may still log while the process exits.
LogOutput& Output()
{
    static LogOutput* output = new LogOutput(RawDataLog::kLoggerName);
    return *output;
}

// Two digits per byte, high half first: the bytes 0x0A 0xFF become "0aff".
std::string ToHex(const unsigned char* data, std::size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(length * 2, '0');
    for (std::size_t i = 0; i < length; ++i) {
        hex[2 * i] = kDigits[data[i] >> 4];
        hex[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
    return hex;
}

void Write(const std::atomic<bool>& enabled, const char* direction, const std::string& tag,
           const unsigned char* data, std::size_t length)
{
    // Relaxed order is enough because the flag guards no other data. Testing it first spares a
    // disabled direction the hex conversion.
    if (!enabled.load(std::memory_order_relaxed))
        return;
    // Null data gives empty brackets, whatever the length says.
    std::string hex = data != nullptr ? ToHex(data, length) : std::string();
    Output().Write(kInfo, "[" + tag + "] [" + direction + "] [" + hex + "]");
}

} // namespace

void RawDataLog::Init()
{
    std::shared_ptr<LogSettingsSource> source = LogSettingsSource::Get();
    if (!source)
        return;
    LogSettings settings = source->GetLogSettings();
    LogOutput::FileOptions file = LogFileSetup::FileIn(settings, kFileName, kInfo, settings.rawDataLog);
    int switches = settings.rawDataSwitches;

    Output().Configure(kInfo, file, nullptr);
    // Stored after Configure, so that a direction first enabled here finds its output set up. A
    // setting of 2 enables sent frames only, 3 both directions.
    g_inEnabled.store((switches & kInBit) != 0);
    g_outEnabled.store((switches & kOutBit) != 0);
}

void RawDataLog::InLog(const std::string& tag, const unsigned char* data, std::size_t length)
{
    Write(g_inEnabled, "IN", tag, data, length);
}

void RawDataLog::OutLog(const std::string& tag, const unsigned char* data, std::size_t length)
{
    Write(g_outEnabled, "OUT", tag, data, length);
}

void RawDataLog::Flush()
{
    Output().Flush();
}

} // namespace tarn
