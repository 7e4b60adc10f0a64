/*
 * Sends one access block to the RS485 daemon over a Unix socket and hands the reply to a callback.
 * SetAccessData must come before Execute, which runs Exchange under the channel's lock and passes
 * the outcome to Deliver. The delivered_ flag lets at most one outcome through, and the destructor
 * reports a failure for a request that was never executed. The time-out is one value shared by all
 * requests.
 */
#include "rs485/rs485_access_request.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "config/logger_setting_xml_manager.h"
#include "log/logger_log.h"
#include "rs485/access_block_layout.h"
#include "rs485/rs485_access_request_callback.h"
#include "rs485/rs485_channel_lock.h"

namespace tarn {

namespace {

const std::string kTag = "RS485AccessRequest";

// Closes the socket when the exchange ends, however it ends.
class SocketCloser
{
public:
    explicit SocketCloser(int fd) : fd_(fd) {}
    ~SocketCloser() { close(fd_); }
    // A copy would close the same descriptor twice, and the second close could hit a socket opened
    // in the meantime.
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    int fd_;
};

// Call it right after the failed call, since later calls may overwrite errno.
std::string ErrnoText()
{
    return std::strerror(errno);
}

} // namespace

std::atomic<int> RS485AccessRequest::timeoutMs_{RS485AccessRequest::kDefaultTimeoutMs};

RS485AccessRequest::RS485AccessRequest(RS485AccessRequestCallback* callback) : callback_(callback) {}

// The callback can still be called from here, so it must outlive a request that has not been
// executed.
RS485AccessRequest::~RS485AccessRequest()
{
    if (!delivered_) {
        LoggerLog::Info(kTag, "Exchange discarded unexecuted");
        Deliver(kStatusSocketFailed, nullptr, 0);
    }
}

// Only the pointer is kept. The caller must hold the bytes alive and unchanged until Execute
// returns.
void RS485AccessRequest::SetAccessData(const unsigned char* data, int length)
{
    data_ = data;
    length_ = length;
}

// Sets a flag only; an exchange already under way is not interrupted and runs to its end or
// time-out.
void RS485AccessRequest::Cancel()
{
    cancelled_ = true;
}

void RS485AccessRequest::SetTimeoutMsForTesting(int ms)
{
    timeoutMs_ = ms > 0 ? ms : kDefaultTimeoutMs;
}

void RS485AccessRequest::Deliver(int status, const unsigned char* reply, size_t received)
{
    // The atomic exchange sets the flag and tests its old value in one step, so of two competing
    // calls only the first reaches the callback.
    if (delivered_.exchange(true) || callback_ == nullptr) {
        return;
    }
    const bool ok = status == kStatusOk && reply != nullptr;
    // Nothing may escape: the destructor also comes through here, and an exception leaving it
    // would end the process.
    try {
        callback_->OnResponse(status, ok ? reply : nullptr, ok ? received : 0);
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Callback failed [" + std::string(e.what()) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, "Callback failed [unknown exception]");
    }
}

void RS485AccessRequest::Execute()
{
    auto reply = std::make_unique<unsigned char[]>(AccessBlockLayout::kReplyLength);
    std::memset(reply.get(), 0, AccessBlockLayout::kReplyLength);
    size_t received = 0;
    const int status = Exchange(reply.get(), &received);
    // Only a successful reply is dropped after a cancel; a failure is still delivered.
    if (status == kStatusOk && cancelled_) {
        // Nobody waits for it any more; the call still counts as made.
        delivered_ = true;
        return;
    }
    Deliver(status, reply.get(), received);
}

int RS485AccessRequest::Exchange(unsigned char* reply, size_t* received)
{
    // The block must reach past the kind byte before its prefix is read. Without a usable block
    // the exchange takes the lock of channel 0.
    const bool hasBlock = data_ != nullptr && length_ > static_cast<int>(AccessBlockLayout::kKindOffset);
    const int channel =
        hasBlock ? static_cast<int>(AccessBlockLayout::ReadLe32(data_ + AccessBlockLayout::kChannelOffset)) : 0;
    // Taken before the socket exists and released after it is closed.
    std::lock_guard<std::mutex> channelLock(RS485ChannelLock::Get(channel));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LoggerLog::Debug(kTag, "Socket failed [" + ErrnoText() + "]");
        return kStatusSocketFailed;
    }
    SocketCloser closer(fd);
    const int ms = timeoutMs_;
    // Split into seconds and microseconds: 2500 ms gives 2 and 500000.
    timeval timeout = {ms / 1000, (ms % 1000) * 1000};
    // The limits hold for each single send or receive, so an exchange in several pieces can last
    // longer than the time-out.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    const std::string path = LoggerSettingXmlManager::GetInstance()->GetComSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the field is refused too, because one byte must remain for the closing
    // zero that the cleared structure provides.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        LoggerLog::Error(kTag, "ComSocketPath is empty or longer than " + std::to_string(sizeof address.sun_path - 1) +
                                   " characters [" + path + "]");
        return kStatusConnectFailed;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());

    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        LoggerLog::Debug(kTag, "Connect failed [" + path + "] [" + ErrnoText() + "]");
        return kStatusConnectFailed;
    }
    // Tested only after the connect, so an unreachable daemon is reported as a connect failure
    // even when there is no block.
    if (!hasBlock) {
        LoggerLog::Error(kTag, "No access block to send");
        return kStatusWriteFailed;
    }
    size_t sent = 0;
    const size_t total = static_cast<size_t>(length_);
    // One send may take only part of the block, so the loop goes on from sent until the total is
    // reached.
    while (sent < total) {
        // A daemon that closed gives an error here, not a SIGPIPE.
        const ssize_t n = send(fd, data_ + sent, total - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            LoggerLog::Debug(kTag, "Write failed [" + std::to_string(sent) + "] [" + ErrnoText() + "]");
            return kStatusWriteFailed;
        }
        sent += static_cast<size_t>(n);
    }
    // An alias of the caller's counter, so Execute sees how many bytes arrived.
    size_t& got = *received;
    while (got < AccessBlockLayout::kReplyLength) {
        const ssize_t n = recv(fd, reply + got, AccessBlockLayout::kReplyLength - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            LoggerLog::Debug(kTag, "Read failed [" + std::to_string(got) + "] [" + ErrnoText() + "]");
            return kStatusReadFailed;
        }
        // The daemon closed the connection. That ends the reply without being an error; the length
        // decides below.
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got < AccessBlockLayout::kMinReplyLength) {
        LoggerLog::Debug(kTag, "Reply without status word [" + std::to_string(got) + "]");
        return kStatusReadFailed;
    }
    // A short reply that holds the status word still counts as success. The bytes behind it are
    // zero from Execute, and the callback learns the true length from received.
    if (got < AccessBlockLayout::kReplyLength) {
        LoggerLog::Debug(kTag, "Reply cut short [" + std::to_string(got) + "]");
    }
    return kStatusOk;
}

} // namespace tarn
