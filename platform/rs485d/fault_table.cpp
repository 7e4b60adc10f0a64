/*
 * Holds the faults still to be applied and hands them out as replies and exchanges use them up.
 * The Take calls return the fault and count its use in one step, so asking is the same as using. A
 * times of 0 is not counted down, and such a fault stays until it is cleared or replaced.
 */
#include "fault_table.h"

namespace tarn {
namespace rs485d {

void FaultTable::SetDeviceFault(int channel, int address, const DeviceFault& fault)
{
    // A new fault replaces the old one together with its remaining count.
    deviceFaults_[{channel, address}] = fault;
}

void FaultTable::ClearDeviceFault(int channel, int address)
{
    deviceFaults_.erase({channel, address});
}

void FaultTable::AddExchangeFault(const ExchangeFault& fault)
{
    exchangeFaults_.push_back(fault);
}

void FaultTable::Clear()
{
    deviceFaults_.clear();
    exchangeFaults_.clear();
}

bool FaultTable::TakeDeviceFault(int channel, int address, DeviceFault& fault, bool write)
{
    const auto it = deviceFaults_.find({channel, address});
    // A read that meets a writes-only fault leaves before the count, so it uses nothing up.
    if (it == deviceFaults_.end() || (it->second.writesOnly && !write)) {
        return false;
    }
    // Copied first, because the erase below destroys the entry. With times 2 the first use leaves
    // 1 and the second removes it.
    fault = it->second;
    if (it->second.times > 0 && --it->second.times == 0) {
        deviceFaults_.erase(it);
    }
    return true;
}

bool FaultTable::TakeCloseAtOnce()
{
    for (auto it = exchangeFaults_.begin(); it != exchangeFaults_.end(); ++it) {
        if (it->kind != ExchangeFault::Kind::CloseAtOnce) {
            continue;
        }
        if (it->times > 0 && --it->times == 0) {
            exchangeFaults_.erase(it);
        }
        // One entry is counted per call, so two entries with times 1 close two connections.
        return true;
    }
    return false;
}

std::vector<ExchangeFault> FaultTable::TakeExchangeFaults(int channel)
{
    std::vector<ExchangeFault> due;
    for (auto it = exchangeFaults_.begin(); it != exchangeFaults_.end();) {
        if (it->kind == ExchangeFault::Kind::CloseAtOnce || (it->channel != 0 && it->channel != channel)) {
            ++it;
            continue;
        }
        due.push_back(*it);
        if (it->times > 0 && --it->times == 0) {
            // After an erase the returned iterator is already the next entry; advancing again
            // would skip one.
            it = exchangeFaults_.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

} // namespace rs485d
} // namespace tarn
