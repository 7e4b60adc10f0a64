#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exchange_record.h"
#include "fault_table.h"
#include "modbus_registers.h"
#include "plant.h"

namespace tarn {
namespace rs485d {

// The stand-in for the box's RS485 communication daemon: a Unix stream
// socket on which every connection carries one request block and gets one
// reply block, answered by the simulated plant. One thread per connection,
// so several connections are served at once.
class Rs485Daemon
{
public:
    static constexpr size_t kDefaultRecordLimit = 1000;

    explicit Rs485Daemon(std::unique_ptr<Plant> plant);
    ~Rs485Daemon();
    Rs485Daemon(const Rs485Daemon&) = delete;
    Rs485Daemon& operator=(const Rs485Daemon&) = delete;

    // Listens on path: a stale socket there is replaced; a socket someone
    // serves, any other kind of file or a path too long for a socket address
    // is refused (false, message in error).
    bool Start(const std::string& path, std::string& error);
    // Stops listening, ends the open connections and removes the socket.
    void Stop();
    bool IsRunning() const { return running_; }

    // One line per exchange appended to the file (set before Start).
    void SetRecordFile(const std::string& path) { recordFile_ = path; }
    // Faults read from the file at each exchange; a changed file replaces
    // the faults in force (set before Start).
    void SetControlFile(const std::string& path) { controlFile_ = path; }
    void SetRecordLimit(size_t limit) { recordLimit_ = limit; }

    // Run-time faults; false when the device does not exist or cannot
    // shape the fault.
    bool SetDeviceFault(int channel, int address, const DeviceFault& fault);
    void ClearDeviceFault(int channel, int address);
    void AddExchangeFault(const ExchangeFault& fault);
    void ClearFaults();
    // Ends the slow replies that are waiting now.
    void ReleaseDelays();

    // The latest exchanges, oldest first, at most the record limit.
    std::vector<ExchangeRecord> Records() const;
    void ClearRecords();
    // Exchanges recorded since the start (not bounded).
    uint64_t ExchangeCount() const;
    // Waits until count exchanges were recorded since the start or the
    // wait ends (a safety net, not a timing check); false then.
    bool WaitForExchanges(uint64_t count, int timeoutMs) const;
    // Waits until count connections of the channel are inside their
    // exchange at once.
    bool WaitForActive(int channel, int count, int timeoutMs) const;
    // Waits until count connections were accepted since the start.
    bool WaitForAccepted(uint64_t count, int timeoutMs) const;

    // Register access of a simulated Modbus device.
    bool GetRegister(int channel, int address, ModbusRegisters::Table table, uint32_t reg, uint16_t& value) const;
    bool SetRegister(int channel, int address, ModbusRegisters::Table table, uint32_t reg, uint16_t value);

private:
    struct Connection
    {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void Serve(Connection& connection);
    void RefreshControlFaults();
    // Sleeps up to ms, less when stopped or released after the exchange
    // became active (generation read under the same lock as the count).
    void Delay(int ms, uint64_t generation);
    void Finish(ExchangeRecord& record);
    void ReapConnections(bool all);

    std::unique_ptr<Plant> plant_;
    std::string path_;
    std::string recordFile_;
    std::string controlFile_;
    // One refresh at a time: a connection that finds the text already taken
    // must also find its faults in place, or it serves an exchange without
    // them.
    std::mutex refreshMutex_;
    std::string controlText_;
    size_t recordLimit_ = kDefaultRecordLimit;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    // Guards the plant, the faults and the active table.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    FaultTable faults_;
    std::map<int, int> active_;
    // Channels on which two connections were open at once since the last
    // time none was.
    std::map<int, bool> overlapping_;
    uint64_t delayGeneration_ = 0;
    uint64_t accepted_ = 0;

    mutable std::mutex recordMutex_;
    mutable std::condition_variable recorded_;
    std::deque<ExchangeRecord> records_;
    uint64_t exchangeCount_ = 0;

    std::mutex connectionMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

} // namespace rs485d
} // namespace tarn
