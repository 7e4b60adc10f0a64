#pragma once

#include "common/time_stamp.h"

#include <atomic>
#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// Self-consumption output control: steers the permitted PCS output rate from
// the purchase meter's readings. The rate is one int read and written as a
// whole, without a lock.
class SelfConsumptionControl
{
public:
    static const std::string kTag; // "SelfConsumptionControl"

    static SelfConsumptionControl* GetInstance();
    virtual ~SelfConsumptionControl();

    SelfConsumptionControl(const SelfConsumptionControl&) = delete;
    SelfConsumptionControl& operator=(const SelfConsumptionControl&) = delete;

    // Reads the control's plant settings; run at start before logging.
    void InitSelfConsumptionControl();
    // False until the control is initialised with the control enabled.
    bool IsSelfConsumptionControlEnabled() const;
    // The permitted output rate in percent while enabled, 100 otherwise.
    int GetOutputRate() const;
    // Called with every decoded RS485 value; acts only on the purchase
    // meter's reading.
    void CheckPurchasePower(const TimeStampPtr& time, const std::string& physicalId, const std::string& branchNo,
                            const std::string& itemCode, int scale, int deviceId, double value);
    // Sets the rate to 0 (the reboot sequence).
    void ResetOutputRate();
    // The reaction to a backward-flow state change.
    void CheckAutoReboot();

private:
    friend class SingletonHolder<SelfConsumptionControl>;
    SelfConsumptionControl();

    std::atomic<bool> enabled_{false};
    std::atomic<int> outputRate_{0};
};

} // namespace tarn
