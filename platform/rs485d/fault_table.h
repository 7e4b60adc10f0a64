#pragma once

#include <map>
#include <utility>
#include <vector>

#include "device_fault.h"
#include "exchange_fault.h"

namespace tarn {
namespace rs485d {

// The faults in force: one per device, any number per exchange. Each fault
// with a count goes away once it has been applied that often. Not locked:
// its owner serialises the calls.
class FaultTable
{
public:
    void SetDeviceFault(int channel, int address, const DeviceFault& fault);
    void ClearDeviceFault(int channel, int address);
    void AddExchangeFault(const ExchangeFault& fault);
    void Clear();

    // The device's fault for one reply, counted; false when it has none.
    // write: the request is a write; a fault of writes only passes reads by.
    bool TakeDeviceFault(int channel, int address, DeviceFault& fault, bool write = false);
    // Whether a close at once is due, counted.
    bool TakeCloseAtOnce();
    // The other exchange faults due for an exchange of the channel, counted.
    std::vector<ExchangeFault> TakeExchangeFaults(int channel);

    bool Empty() const { return deviceFaults_.empty() && exchangeFaults_.empty(); }

private:
    std::map<std::pair<int, int>, DeviceFault> deviceFaults_;
    std::vector<ExchangeFault> exchangeFaults_;
};

} // namespace rs485d
} // namespace tarn
