#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "echonet/middleware/mid_debug.h"
#include "support/hex_bytes.h"
#include "support/udp_port.h"

namespace tarn {
namespace test {

// A property as hex: EPC, PDC, EDT.
inline std::string Property(uint8_t epc, const std::string& edt)
{
    const std::vector<unsigned char> bytes = Bytes(edt);
    const unsigned char head[] = {epc, static_cast<unsigned char>(bytes.size())};
    return Hex(head, 2) + (bytes.empty() ? "" : " " + Hex(bytes));
}

// What the stack prints to standard output while the object lives.
class StdoutCapture
{
public:
    StdoutCapture() { ::testing::internal::CaptureStdout(); }
    ~StdoutCapture()
    {
        if (capturing_) {
            ::testing::internal::GetCapturedStdout();
        }
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture on first call and returns what was printed.
    const std::string& Text()
    {
        if (capturing_) {
            capturing_ = false;
            text_ = ::testing::internal::GetCapturedStdout();
        }
        return text_;
    }

private:
    bool capturing_ = true;
    std::string text_;
};

// Sets MidDebugFlags for a test and puts the old word back.
class ScopedDebugFlags
{
public:
    explicit ScopedDebugFlags(uint32_t flags) : saved_(MidDebugFlags) { MidDebugFlags = flags; }
    ~ScopedDebugFlags() { MidDebugFlags = saved_; }
    ScopedDebugFlags(const ScopedDebugFlags&) = delete;
    ScopedDebugFlags& operator=(const ScopedDebugFlags&) = delete;

private:
    uint32_t saved_;
};

// A payload no other test process sends.
inline std::string UniquePayload(const std::string& what)
{
    std::ostringstream text;
    text << what << " pid " << getpid() << " port " << FreeUdpPort();
    return text.str();
}

} // namespace test
} // namespace tarn
