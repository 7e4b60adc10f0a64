#pragma once

#include "common/time_stamp.h"

#include <Poco/Mutex.h>

#include <atomic>
#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// Self-consumption output control: keeps the power bought from the grid near
// a threshold by moving the permitted PCS output rate (percent) one step with
// every purchase-meter reading, and records every change in the
// output-control history, which is then sent to the cloud. A relay trip
// (OVGR or RPR at start, UPR at any time) and missing measurements force the
// rate to 0.
//
// One lock serialises every change of the rate together with its history
// row, and a reading re-checks the backward-flow state under it, so a reading
// taken before a relay trip never raises the rate after the trip set it to 0.
// Lock order: this lock, then the output-control history store's. Readers
// take the rate without the lock.
class SelfConsumptionControl
{
public:
    static const std::string kTag; // "SelfConsumptionControl"

    static SelfConsumptionControl* GetInstance();
    virtual ~SelfConsumptionControl();

    SelfConsumptionControl(const SelfConsumptionControl&) = delete;
    SelfConsumptionControl& operator=(const SelfConsumptionControl&) = delete;

    // Reads the control's plant settings and restores the rate; run at start
    // before logging.
    void InitSelfConsumptionControl();
    // False until the control is initialised with the control enabled.
    bool IsSelfConsumptionControlEnabled() const;
    // The permitted output rate in percent while enabled, 100 otherwise.
    int GetOutputRate() const;
    // Called with every decoded RS485 value; acts only on the purchase
    // meter's reading (item "601202", branch "01") while the backward-flow
    // state allows output control.
    void CheckPurchasePower(const TimeStampPtr& time, const std::string& physicalId, const std::string& branchNo,
                            const std::string& itemCode, int scale, int deviceId, double value);
    void SetOutputRate(int rate);
    // Sets the rate to 0 without a history row (the reboot sequence).
    void ResetOutputRate();
    // Rate 0, recorded, after an OVGR or RPR trip or when no measurement was
    // stored within SelfConsumptionPcsRateResetInterval minutes.
    void RestoreOutputRate();
    // Records the rate at that time unless the newest history row has it,
    // then triggers the history sender.
    void UpdateAndSendOutputRate(const TimeStampPtr& time, int rate);
    // The reaction to a backward-flow state change: a UPR trip sets the rate
    // to 0 and records it.
    void CheckAutoReboot();

protected:
    // The system uses GetInstance; tests build their own objects.
    SelfConsumptionControl();

private:
    friend class SingletonHolder<SelfConsumptionControl>;

    // False while a relay trip forbids output control; true without a state
    // reader, as then no relay input is watched. One Info line when the trip
    // suspends output control (or the trip's state changes) and one when it
    // is allowed again, not one for every value.
    bool IsOutputControlAllowed();
    // The capacity of the PCS list and the threshold from it; false without a
    // device list.
    bool ReadThreshold(int thresholdPercent);

    // Every change of the rate and its history row.
    Poco::Mutex mutex_;
    std::atomic<bool> enabled_{false};
    std::atomic<int> purchaseMeterId_{0};
    // Purchase power in the unit of the PCS ratings and the meter reading.
    double threshold_ = 20.0;
    int raiseRate_ = 2;
    int loweringRate_ = 2;
    std::atomic<int> outputRate_{0};
    // The trip state the last suspension line named; kNotSuspended while
    // output control is allowed. RS485 channels check values side by side,
    // and each change is said by the one that made it.
    static constexpr int kNotSuspended = -1;
    std::atomic<int> suspendedState_{kNotSuspended};
};

} // namespace tarn
