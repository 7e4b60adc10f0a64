/*
 * Answers request blocks on a Unix stream socket: an accept thread gives each connection its own
 * thread, which reads one block, has the simulated plant build the reply, shapes it by the faults
 * in force, records the exchange and sends it. mutex_ covers the plant, faults and activity
 * counts, recordMutex_ the records and connectionMutex_ the connection list. Callers that wait
 * sleep on changed_ or recorded_, which the daemon's threads notify as exchanges progress.
 */
#include "rs485_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "block_layout.h"
#include "block_processor.h"

namespace tarn {
namespace rs485d {
namespace {

// As long as the system's own time-out, so that a client that never sends
// ends its connection thread too.
constexpr int kSocketTimeoutSeconds = 10;

// A stream may hand over a block in pieces: with n = 4 and a first recv of 3 bytes, the next call
// asks for 1 more at out + 3. A signal is retried; a closed peer (0) and an error, which includes
// the time-out set in Serve, give false.
bool ReadExact(int fd, uint8_t* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = recv(fd, out + got, n - got, 0);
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

// A result below n means the peer closed, the time-out passed or another error came. MSG_NOSIGNAL
// turns a write to a closed peer into an error return; without it SIGPIPE would by default end the
// whole process.
size_t SendAll(int fd, const uint8_t* data, size_t n)
{
    size_t sent = 0;
    while (sent < n) {
        const ssize_t w = send(fd, data + sent, n - sent, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            break;
        }
        sent += static_cast<size_t>(w);
    }
    return sent;
}

// The path must leave room for the ending zero byte, which the memset supplies: Linux gives
// sun_path 108 bytes, so 107 characters fit and 108 are refused.
bool FillAddress(const std::string& path, sockaddr_un& address, std::string& error)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "socket path [" + path + "] is empty or longer than " + std::to_string(sizeof address.sun_path - 1) +
                " characters";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

// Whether some process accepts connections on the socket at the path.
bool IsServed(const sockaddr_un& address)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool served = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return served;
}

// A file that cannot be opened gives the same empty text as an empty one.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// An empty plant replaces a null one, so the other methods use plant_ without a check.
Rs485Daemon::Rs485Daemon(std::unique_ptr<Plant> plant) : plant_(std::move(plant))
{
    if (!plant_) {
        plant_ = std::make_unique<Plant>();
    }
    faults_ = plant_->InitialFaults();
}

Rs485Daemon::~Rs485Daemon()
{
    Stop();
}

bool Rs485Daemon::Start(const std::string& path, std::string& error)
{
    if (running_) {
        error = "already running";
        return false;
    }
    sockaddr_un address;
    if (!FillAddress(path, address, error)) {
        return false;
    }
    struct stat info;
    // lstat looks at the path itself, so a symbolic link is refused even when it points to a
    // socket. A stale socket has to go first because bind fails on a path that exists.
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            error = "[" + path + "] exists and is no socket; it is left alone";
            return false;
        }
        if (IsServed(address)) {
            error = "[" + path + "] is served by another process";
            return false;
        }
        if (unlink(path.c_str()) != 0) {
            error = "cannot remove the stale socket [" + path + "]: " + std::strerror(errno);
            return false;
        }
    }
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 64) != 0) {
        // The message takes errno before close, which may change it.
        error = "cannot listen on [" + path + "]: " + std::strerror(errno);
        if (listenFd_ >= 0) {
            close(listenFd_);
            listenFd_ = -1;
        }
        return false;
    }
    if (pipe2(wakePipe_, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(listenFd_);
        listenFd_ = -1;
        unlink(path.c_str());
        return false;
    }
    path_ = path;
    stopping_ = false;
    running_ = true;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// The order matters. The accept thread is joined first, so no connection can enter the list after
// the shutdown loop has gone through it. The shutdowns wake threads blocked on their sockets and
// the notify wakes those in Delay, so that the joins in ReapConnections do not have to wait for
// time-outs.
void Rs485Daemon::Stop()
{
    if (!running_) {
        return;
    }
    stopping_ = true;
    const char wake = 1;
    while (write(wakePipe_[1], &wake, 1) < 0 && errno == EINTR) {
    }
    acceptThread_.join();
    close(listenFd_);
    listenFd_ = -1;
    unlink(path_.c_str());
    {
        std::lock_guard<std::mutex> lock(connectionMutex_);
        for (auto& connection : connections_) {
            shutdown(connection->fd, SHUT_RDWR);
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Notified under mutex_: a thread in Delay that tested stopping_ just before it was set
        // holds the lock until it sleeps, so the wake-up cannot fall between its test and its
        // sleep.
        changed_.notify_all();
    }
    ReapConnections(true);
    close(wakePipe_[0]);
    close(wakePipe_[1]);
    wakePipe_[0] = wakePipe_[1] = -1;
    running_ = false;
}

// poll has no time limit, so the byte Stop writes to the pipe is what wakes it when no client
// comes. Ended threads are reaped on each accept and keep their descriptors until then.
void Rs485Daemon::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || stopping_ || (fds[1].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ReapConnections(false);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++accepted_;
            changed_.notify_all();
        }
        std::lock_guard<std::mutex> lock(connectionMutex_);
        connections_.push_back(std::make_unique<Connection>());
        Connection& connection = *connections_.back();
        connection.fd = fd;
        // The list holds pointers, so this reference stays valid while other entries come and go.
        // done is set last, when a join has next to nothing left to wait for.
        connection.thread = std::thread([this, &connection] {
            Serve(connection);
            connection.done = true;
        });
    }
}

// Entries leave the list under the lock but are joined outside it, so a slow exchange does not
// hold connectionMutex_. The descriptor is closed after the join; closed sooner, its number could
// be reused while the old thread still works with it.
void Rs485Daemon::ReapConnections(bool all)
{
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> lock(connectionMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (all || (*it)->done) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : finished) {
        connection->thread.join();
        close(connection->fd);
    }
}

// The table is replaced when the text differs from the last one read, so faults set at run time
// survive until the file changes.
void Rs485Daemon::RefreshControlFaults()
{
    if (controlFile_.empty()) {
        return;
    }
    std::lock_guard<std::mutex> refresh(refreshMutex_);
    const std::string text = ReadFile(controlFile_);
    if (text == controlText_) {
        return;
    }
    // Kept before parsing, so a file with a mistake is reported once, not on each connection, and
    // the faults in force stay.
    controlText_ = text;
    FaultTable faults;
    std::string error;
    if (!plant_->ParseFaults(text, faults, error)) {
        std::cerr << "tarn-rs485d: control file [" << controlFile_ << "] ignored: " << error << std::endl;
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

// changed_ is notified for other events too, so the predicate sends the thread back to sleep
// unless one of its two conditions holds. The wait gives up mutex_, so other exchanges go on
// meanwhile.
void Rs485Daemon::Delay(int ms, uint64_t generation)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms),
                      [&] { return stopping_.load() || delayGeneration_ != generation; });
}

// mutex_ is held while faults are taken and the reply is built, but not while reading or sending,
// so a slow client does not hold up the others. The time-outs apply to each socket call, not to
// the whole exchange.
void Rs485Daemon::Serve(Connection& connection)
{
    const int fd = connection.fd;
    timeval timeout = {kSocketTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    RefreshControlFaults();

    ExchangeRecord record;
    bool closeAtOnce = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Asked before a byte is read, so this fault cannot depend on a channel.
        closeAtOnce = faults_.TakeCloseAtOnce();
    }
    if (closeAtOnce) {
        record.faults.push_back(ExchangeFault::KindName(ExchangeFault::Kind::CloseAtOnce));
        Finish(record);
        shutdown(fd, SHUT_RDWR);
        return;
    }

    std::vector<uint8_t> block(4);
    if (!ReadExact(fd, block.data(), 4)) {
        block.clear();
        Finish(record);
        return;
    }
    // The length counts its own four bytes, hence length - 4 more to read. With a value other than
    // the two block lengths the exchange goes on with these four bytes, so a huge number does not
    // size the buffer.
    const uint32_t length = ReadLe32(block.data());
    if (length == kSerialBlockLength || length == kNetworkBlockLength) {
        block.resize(length);
        if (!ReadExact(fd, block.data() + 4, length - 4)) {
            // resize filled the block with zeros, so bytes that did not arrive show as zeros in
            // the record.
            record.block = block;
            BlockProcessor::Describe(block, record);
            record.length = length;
            Finish(record);
            return;
        }
    }
    record.complete = true;
    record.block = block;
    BlockProcessor::Describe(block, record);
    const uint32_t refused = BlockProcessor::Check(block);
    const int channel = record.channel;

    std::vector<ExchangeFault> exchangeFaults;
    std::vector<uint8_t> reply;
    uint64_t delayGeneration = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A release seen by a caller that waited for this exchange to be
        // active must end its delay, so both are read under one lock.
        delayGeneration = delayGeneration_;
        // The old count decides: the first connection sees 0; a second sees 1, marks itself and
        // flags the channel, because the first has passed this point and learns of the overlap
        // when it leaves.
        if (active_[channel]++ > 0) {
            record.overlap = true;
            overlapping_[channel] = true;
        }
        changed_.notify_all();
        exchangeFaults = faults_.TakeExchangeFaults(channel);
        // A refusal by Check goes first, then the first Status fault that is not 0: values 0, 5
        // and 7 give 5. A status other than 0 skips the plant, so no device sees the request.
        uint32_t status = refused;
        for (const auto& fault : exchangeFaults) {
            record.faults.push_back(ExchangeFault::KindName(fault.kind));
            if (status == 0 && fault.kind == ExchangeFault::Kind::Status) {
                status = static_cast<uint32_t>(fault.value);
            }
        }
        reply = status != 0 ? BlockProcessor::StatusReply(status) : BlockProcessor::Serve(*plant_, faults_, record);
        record.status = status;
    }

    // The limit can only shrink: for a 40-byte reply, CloseAfter 10 gives 10, CloseAfter 100
    // leaves 40, and CloseWithoutReply gives 0 in whatever order they come. Several delays add up.
    size_t limit = reply.size();
    for (const auto& fault : exchangeFaults) {
        if (fault.kind == ExchangeFault::Kind::Delay) {
            Delay(fault.value, delayGeneration);
        } else if (fault.kind == ExchangeFault::Kind::CloseWithoutReply) {
            limit = 0;
        } else if (fault.kind == ExchangeFault::Kind::CloseAfter) {
            limit = std::min(limit, static_cast<size_t>(fault.value));
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The exchange counted as active during its delays. If A enters, B enters and leaves, and
        // A leaves last, A finds the flag B set; the last one out erases it, so the next exchange
        // starts unmarked.
        if (--active_[channel] == 0) {
            record.overlap = record.overlap || overlapping_[channel];
            overlapping_.erase(channel);
        } else {
            record.overlap = true;
        }
        changed_.notify_all();
    }
    // Recorded before the reply leaves, so that a client holding the reply
    // finds its exchange in the record.
    record.bytesSent = stopping_ ? 0 : limit;
    Finish(record);
    if (!stopping_ && SendAll(fd, reply.data(), limit) < limit) {
        std::cerr << "tarn-rs485d: a reply on channel " << channel << " was not sent whole" << std::endl;
    }
    // Ends the stream for the client now, since the descriptor stays open until the thread is
    // reaped.
    shutdown(fd, SHUT_RDWR);
}

// Number, file line and list entry are made under one lock, so they share one order. The record is
// moved away and must not be read by the caller afterwards.
void Rs485Daemon::Finish(ExchangeRecord& record)
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    record.sequence = ++exchangeCount_;
    if (!recordFile_.empty()) {
        std::ofstream out(recordFile_, std::ios::app);
        out << record.ToLine() << '\n';
    }
    records_.push_back(std::move(record));
    while (records_.size() > recordLimit_) {
        records_.pop_front();
    }
    recorded_.notify_all();
}

bool Rs485Daemon::SetDeviceFault(int channel, int address, const DeviceFault& fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const SimulatedDevice* device = plant_->Find(channel, address);
    if (device == nullptr || !device->Accepts(fault.kind)) {
        return false;
    }
    faults_.SetDeviceFault(channel, address, fault);
    return true;
}

void Rs485Daemon::ClearDeviceFault(int channel, int address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.ClearDeviceFault(channel, address);
}

void Rs485Daemon::AddExchangeFault(const ExchangeFault& fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.AddExchangeFault(fault);
}

void Rs485Daemon::ClearFaults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.Clear();
}

// An exchange that becomes active later reads the raised number and waits its full time.
void Rs485Daemon::ReleaseDelays()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++delayGeneration_;
    changed_.notify_all();
}

std::vector<ExchangeRecord> Rs485Daemon::Records() const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    return std::vector<ExchangeRecord>(records_.begin(), records_.end());
}

// exchangeCount_ stays, so sequence numbers and the counts for WaitForExchanges do not start
// again.
void Rs485Daemon::ClearRecords()
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    records_.clear();
}

uint64_t Rs485Daemon::ExchangeCount() const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    return exchangeCount_;
}

bool Rs485Daemon::WaitForExchanges(uint64_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(recordMutex_);
    return recorded_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return exchangeCount_ >= count; });
}

// A channel that has had no exchange has no entry, so even a count of 0 waits until the time-out.
bool Rs485Daemon::WaitForActive(int channel, int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto it = active_.find(channel);
        return it != active_.end() && it->second >= count;
    });
}

bool Rs485Daemon::WaitForAccepted(uint64_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return accepted_ >= count; });
}

// False when there is no such device, when it has no registers, or when Get itself fails; the
// order of the tests keeps a null pointer from being used.
bool Rs485Daemon::GetRegister(int channel, int address, ModbusRegisters::Table table, uint32_t reg,
                              uint16_t& value) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    SimulatedDevice* device = plant_->Find(channel, address);
    return device != nullptr && device->Registers() != nullptr && device->Registers()->Get(table, reg, value);
}

bool Rs485Daemon::SetRegister(int channel, int address, ModbusRegisters::Table table, uint32_t reg, uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    SimulatedDevice* device = plant_->Find(channel, address);
    return device != nullptr && device->Registers() != nullptr && device->Registers()->Set(table, reg, value);
}

} // namespace rs485d
} // namespace tarn
