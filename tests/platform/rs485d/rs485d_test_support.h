#pragma once

// Blocks, frames and a socket client for the tests of the RS485 daemon
// stand-in, written from the block layout alone.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "rs485d/block_layout.h"
#include "rs485d/check_code.h"

namespace tarn {
namespace test {

using Bytes = std::vector<uint8_t>;

// "01 03 0a" or "01030a" to bytes.
inline Bytes HexBytes(const std::string& text)
{
    Bytes bytes;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string HexText(const Bytes& bytes)
{
    std::string text;
    char pair[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += pair;
    }
    return text;
}

inline Bytes WithCrc(Bytes frame)
{
    rs485d::CheckCode::AppendCrc16(frame);
    return frame;
}

inline Bytes TextBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// An empty request block of the kind, with its prefix and, for kind 1, the
// channel header.
inline Bytes MakeBlock(int kind, int channel, int baudCode = 3)
{
    Bytes block(kind == rs485d::kSerialKind ? rs485d::kSerialBlockLength : rs485d::kNetworkBlockLength, 0);
    rs485d::WriteLe32(block.data(), static_cast<uint32_t>(block.size()));
    rs485d::WriteLe32(block.data() + rs485d::kChannelOffset, static_cast<uint32_t>(channel));
    block[rs485d::kKindOffset] = static_cast<uint8_t>(kind);
    if (kind == rs485d::kSerialKind) {
        rs485d::WriteLe32(block.data() + rs485d::kHeaderChannelOffset, static_cast<uint32_t>(channel));
        block[rs485d::kHeaderBaudOffset] = static_cast<uint8_t>(baudCode);
    }
    return block;
}

inline int KindOf(const Bytes& block)
{
    return block[rs485d::kKindOffset];
}

// A request frame into the device slot of the address.
inline void PutFrame(Bytes& block, int address, const Bytes& frame, int addressByte = -1)
{
    uint8_t* slot = block.data() + rs485d::DeviceSlotOffset(KindOf(block), static_cast<size_t>(address));
    slot[0] = static_cast<uint8_t>(addressByte < 0 ? address : addressByte);
    rs485d::WriteLe16(slot + 1, static_cast<uint16_t>(frame.size()));
    if (!frame.empty()) {
        std::memcpy(slot + 3, frame.data(), std::min(frame.size(), rs485d::kDeviceSlotSize - 3));
    }
}

// Line parameters into the port-parameter or network slot of the address.
inline void PutLine(Bytes& block, int address, const Bytes& line)
{
    uint8_t* slot = block.data() + rs485d::LineSlotOffset(KindOf(block), static_cast<size_t>(address));
    std::memcpy(slot, line.data(), std::min(line.size(), rs485d::LineSlotSize(KindOf(block))));
}

struct ReplySlot
{
    int length = 0;  // signed, as the system reads it
    int status = 0;
    Bytes frame;
};

inline ReplySlot SlotOf(const Bytes& reply, int address)
{
    ReplySlot slot;
    const size_t at = rs485d::ReplySlotOffset(static_cast<size_t>(address));
    if (reply.size() < at + rs485d::kReplySlotSize) {
        return slot;
    }
    slot.length = static_cast<int16_t>(rs485d::ReadLe16(reply.data() + at));
    slot.status = reply[at + 2];
    const size_t n = std::min<size_t>(static_cast<uint16_t>(slot.length), rs485d::kMaxReplyFrame);
    slot.frame.assign(reply.begin() + static_cast<std::ptrdiff_t>(at + 3),
                      reply.begin() + static_cast<std::ptrdiff_t>(at + 3 + n));
    return slot;
}

inline uint32_t StatusWordOf(const Bytes& reply)
{
    return reply.size() >= 68 ? rs485d::ReadLe32(reply.data() + rs485d::kReplyStatusOffset) : 0xFFFFFFFFu;
}

// A safety net only, so that a stand-in that never answers fails the test.
constexpr int kClientWaitMs = 10000;

struct ClientResult
{
    bool connected = false;
    bool sent = false;
    Bytes reply;  // what came before the daemon closed
};

// A connected Unix stream socket, or -1.
inline int ConnectTo(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A socket file at the path whose server has gone away.
inline bool MakeStaleSocket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return bound;
}

// Connects to the socket, sends the block, reads until the daemon closes.
inline ClientResult ExchangeBlock(const std::string& path, const Bytes& block)
{
    ClientResult result;
    const int fd = ConnectTo(path);
    if (fd < 0) {
        return result;
    }
    result.connected = true;
    size_t sent = 0;
    while (sent < block.size()) {
        const ssize_t w = send(fd, block.data() + sent, block.size() - sent, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            break;
        }
        sent += static_cast<size_t>(w);
    }
    result.sent = sent == block.size();
    uint8_t buffer[4096];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, kClientWaitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t r = recv(fd, buffer, sizeof buffer, 0);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        result.reply.insert(result.reply.end(), buffer, buffer + r);
    }
    close(fd);
    return result;
}

} // namespace test
} // namespace tarn
