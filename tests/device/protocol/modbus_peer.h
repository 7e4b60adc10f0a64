#pragma once

// libmodbus as an independent Modbus peer for the frame cross-checks: a
// server answering from a register mapping over a pseudo-terminal pair (RTU)
// or loopback TCP, and a client whose request frames are captured as they
// leave it. Frames are cut by their function code and byte count, the way a
// Modbus receiver cuts them.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <modbus.h>

namespace tarn {
namespace test {

// A safety net only: a peer that never answers fails the test instead of
// hanging it.
constexpr int kPeerWaitMs = 10000;

inline bool ReadExact(int fd, unsigned char* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, kPeerWaitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t r = read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

inline bool WriteAll(int fd, const unsigned char* data, size_t n)
{
    size_t sent = 0;
    while (sent < n) {
        const ssize_t w = write(fd, data + sent, n - sent);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        sent += static_cast<size_t>(w);
    }
    return true;
}

inline bool ReadMore(int fd, std::vector<unsigned char>& frame, size_t n)
{
    const size_t at = frame.size();
    frame.resize(at + n);
    return ReadExact(fd, frame.data() + at, n);
}

// One RTU reply: address and function, then what the function implies.
inline bool ReadRtuReply(int fd, std::vector<unsigned char>& frame)
{
    frame.clear();
    if (!ReadMore(fd, frame, 2)) {
        return false;
    }
    const unsigned char function = frame[1];
    if ((function & 0x80) != 0) {
        return ReadMore(fd, frame, 3);
    }
    if (function >= 1 && function <= 4) {
        return ReadMore(fd, frame, 1) && ReadMore(fd, frame, frame[2] + 2u);
    }
    if (function == 5 || function == 6 || function == 15 || function == 16) {
        return ReadMore(fd, frame, 6);
    }
    return false;
}

// One RTU request of the functions the cross-checks use.
inline bool ReadRtuRequest(int fd, std::vector<unsigned char>& frame)
{
    frame.clear();
    if (!ReadMore(fd, frame, 2)) {
        return false;
    }
    const unsigned char function = frame[1];
    if (function >= 3 && function <= 6) {
        return ReadMore(fd, frame, 6);
    }
    if (function == 15 || function == 16) {
        return ReadMore(fd, frame, 5) && ReadMore(fd, frame, frame[6] + 2u);
    }
    return false;
}

// One Modbus TCP frame: the header's length field counts the bytes after it.
inline bool ReadTcpFrame(int fd, std::vector<unsigned char>& frame)
{
    frame.clear();
    if (!ReadMore(fd, frame, 6)) {
        return false;
    }
    const size_t rest = (static_cast<size_t>(frame[4]) << 8) | frame[5];
    return rest > 0 && rest < MODBUS_TCP_MAX_ADU_LENGTH && ReadMore(fd, frame, rest);
}

// A pseudo-terminal pair in raw mode: the test holds the master end, libmodbus
// opens the slave device by its path.
class PtyPair
{
public:
    PtyPair()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        char name[128] = {};
        if (ptsname_r(master_, name, sizeof name) != 0) {
            return;
        }
        slavePath_ = name;
        // Held open so that the slave keeps its raw settings between users.
        slave_ = open(name, O_RDWR | O_NOCTTY);
        termios tio{};
        if (slave_ >= 0 && tcgetattr(slave_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(slave_, TCSANOW, &tio);
        }
    }
    ~PtyPair()
    {
        CloseMaster();
        if (slave_ >= 0) {
            close(slave_);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsOpen() const { return master_ >= 0 && slave_ >= 0; }
    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }
    // The slave side then reads end of file, which ends a blocked libmodbus call.
    void CloseMaster()
    {
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// Serves one mapping until its peer goes away.
inline void ServeMapping(modbus_t* ctx, modbus_mapping_t* mapping)
{
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        const int rc = modbus_receive(ctx, request);
        if (rc > 0) {
            modbus_reply(ctx, request, rc, mapping);
        } else if (rc < 0 && errno != EMBBADCRC && errno != EMBBADDATA) {
            return;
        }
    }
}

// A libmodbus RTU server on the slave end of a pseudo-terminal pair.
class RtuServer
{
public:
    RtuServer(int slave, modbus_mapping_t* mapping)
    {
        if (!pty_.IsOpen()) {
            return;
        }
        ctx_ = modbus_new_rtu(pty_.SlavePath().c_str(), 19200, 'N', 8, 1);
        if (ctx_ == nullptr || modbus_set_slave(ctx_, slave) != 0 || modbus_connect(ctx_) != 0) {
            return;
        }
        connected_ = true;
        thread_ = std::thread([this, mapping] { ServeMapping(ctx_, mapping); });
    }
    ~RtuServer()
    {
        pty_.CloseMaster();
        if (thread_.joinable()) {
            thread_.join();
        }
        if (ctx_ != nullptr) {
            if (connected_) {
                modbus_close(ctx_);
            }
            modbus_free(ctx_);
        }
    }
    RtuServer(const RtuServer&) = delete;
    RtuServer& operator=(const RtuServer&) = delete;

    bool IsReady() const { return connected_; }
    bool Send(const std::vector<unsigned char>& request)
    {
        return WriteAll(pty_.Master(), request.data(), request.size());
    }
    bool Exchange(const std::vector<unsigned char>& request, std::vector<unsigned char>& reply)
    {
        return Send(request) && ReadRtuReply(pty_.Master(), reply);
    }

private:
    PtyPair pty_;
    modbus_t* ctx_ = nullptr;
    bool connected_ = false;
    std::thread thread_;
};

// A libmodbus TCP server on 127.0.0.1 with an ephemeral port, and one client
// connection to it.
class TcpServer
{
public:
    explicit TcpServer(modbus_mapping_t* mapping)
    {
        ctx_ = modbus_new_tcp("127.0.0.1", 0);
        if (ctx_ == nullptr) {
            return;
        }
        listen_ = modbus_tcp_listen(ctx_, 1);
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (listen_ < 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        client_ = socket(AF_INET, SOCK_STREAM, 0);
        if (client_ < 0 || connect(client_, reinterpret_cast<sockaddr*>(&address), size) != 0) {
            return;
        }
        thread_ = std::thread([this, mapping] {
            if (modbus_tcp_accept(ctx_, &listen_) >= 0) {
                ServeMapping(ctx_, mapping);
            }
        });
        ready_ = true;
    }
    ~TcpServer()
    {
        if (client_ >= 0) {
            close(client_);
        }
        if (listen_ >= 0) {
            shutdown(listen_, SHUT_RDWR);
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        if (listen_ >= 0) {
            close(listen_);
        }
        if (ctx_ != nullptr) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
    }
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    bool IsReady() const { return ready_; }
    bool Exchange(const std::vector<unsigned char>& request, std::vector<unsigned char>& reply)
    {
        return WriteAll(client_, request.data(), request.size()) && ReadTcpFrame(client_, reply);
    }

private:
    modbus_t* ctx_ = nullptr;
    int listen_ = -1;
    int client_ = -1;
    bool ready_ = false;
    std::thread thread_;
};

using ModbusCall = std::function<int(modbus_t*)>;

// The request frame a libmodbus RTU client writes for call; empty when none
// came. The call then fails, as its peer goes away unanswered.
inline std::vector<unsigned char> CaptureRtuRequest(int slave, const ModbusCall& call)
{
    std::vector<unsigned char> frame;
    PtyPair pty;
    if (!pty.IsOpen()) {
        return frame;
    }
    modbus_t* ctx = modbus_new_rtu(pty.SlavePath().c_str(), 19200, 'N', 8, 1);
    if (ctx == nullptr) {
        return frame;
    }
    if (modbus_set_slave(ctx, slave) == 0 && modbus_connect(ctx) == 0) {
        modbus_set_response_timeout(ctx, kPeerWaitMs / 1000, 0);
        std::thread client([ctx, &call] { call(ctx); });
        if (!ReadRtuRequest(pty.Master(), frame)) {
            frame.clear();
        }
        pty.CloseMaster();
        client.join();
        modbus_close(ctx);
    }
    modbus_free(ctx);
    return frame;
}

// The request frame a libmodbus TCP client sends for call; empty when none came.
inline std::vector<unsigned char> CaptureTcpRequest(int unitId, const ModbusCall& call)
{
    std::vector<unsigned char> frame;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener >= 0) {
            close(listener);
        }
        return frame;
    }
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", ntohs(address.sin_port));
    if (ctx != nullptr && modbus_set_slave(ctx, unitId) == 0 && modbus_connect(ctx) == 0) {
        modbus_set_response_timeout(ctx, kPeerWaitMs / 1000, 0);
        std::thread client([ctx, &call] { call(ctx); });
        const int peer = accept(listener, nullptr, nullptr);
        if (peer < 0 || !ReadTcpFrame(peer, frame)) {
            frame.clear();
        }
        if (peer >= 0) {
            close(peer);
        }
        client.join();
        modbus_close(ctx);
    }
    if (ctx != nullptr) {
        modbus_free(ctx);
    }
    close(listener);
    return frame;
}

} // namespace test
} // namespace tarn
