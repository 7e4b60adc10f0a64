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

inline uint32_t LoopbackAddress()
{
    return inet_addr("127.0.0.1");
}

// A UDP port that no socket of this machine holds just now, so that tests
// run in parallel processes do not share ports.
inline uint16_t FreeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

// A payload no other test process sends.
inline std::string UniquePayload(const std::string& what)
{
    std::ostringstream text;
    text << what << " pid " << getpid() << " port " << FreeUdpPort();
    return text.str();
}

} // namespace test
} // namespace tarn
