/*
 * Moves the output rate between 0 and 100 percent from purchase-meter readings and relay states.
 * InitSelfConsumptionControl must run first: it works out the threshold and lets RestoreOutputRate
 * decide whether to force 0. A reading then goes through CheckPurchasePower, which under the lock
 * picks the next rate, stores it and hands it to UpdateAndSendOutputRate for the history. Methods
 * lock mutex_ again while their caller already holds it, which works because Poco::Mutex is
 * recursive; a non-recursive mutex would deadlock here.
 */
#include "acquisition/self_consumption_control.h"

#include "acquisition/backward_flow_state_provider.h"
#include "app/runtime/singleton.h"
#include "cloud/oc_history_send_manager.h"
#include "common/constants.h"
#include "common/string_util.h"
#include "common/unit_utility.h"
#include "config/logger_setting_xml_manager.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_device_list.h"
#include "config/xml_data_general.h"
#include "config/xml_data_pcs_list.h"
#include "database/oc_history_database.h"
#include "database/summary_database.h"
#include "log/logger_log.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarn {

namespace {

constexpr int kFullRate = 100;

std::string Bracketed(int value)
{
    return "[" + std::to_string(value) + "]";
}

// The time of a history row; a missing one is now, as a row dated 0 would
// never be read back.
TimeStampPtr CopyOrNow(const TimeStampPtr& time)
{
    return time ? std::make_shared<TimeStamp>(*time) : TimeStamp::Now();
}

} // namespace

const std::string SelfConsumptionControl::kTag = "SelfConsumptionControl";

SelfConsumptionControl* SelfConsumptionControl::GetInstance()
{
    return SingletonHolder<SelfConsumptionControl>::Get();
}

SelfConsumptionControl::SelfConsumptionControl() = default;

SelfConsumptionControl::~SelfConsumptionControl() = default;

void SelfConsumptionControl::InitSelfConsumptionControl()
{
    const SystemSettingXmlManager::ModelPtr model = SystemSettingXmlManager::GetInstance()->GetModel();
    const XmlDataGeneral* general = model->GetGeneral().get();
    const XmlDataGeneral::SelfConsumptionControl* settings =
        general != nullptr ? general->GetSelfConsumptionControl() : nullptr;
    if (settings == nullptr)
        return;

    Poco::Mutex::ScopedLock lock(mutex_);
    if (settings->GetEnabled() == 0) {
        enabled_.store(false);
        // GetOutputRate gives 100 anyway while disabled; the stored value counts if a later call
        // enables the control and RestoreOutputRate leaves the rate alone, as stepping then starts
        // from here.
        outputRate_.store(kFullRate);
        return;
    }
    LoggerLog::Debug(kTag, "isSelfConsumptionControlEnabled [" + std::to_string(settings->GetEnabled()) + "]");
    LoggerLog::Debug(kTag, "purchaseMeterId                 [" + settings->GetPurchaseMeter() + "]");
    LoggerLog::Debug(kTag, "consumptionMeterId              [" + settings->GetConsumptionMeter() + "]");
    LoggerLog::Debug(kTag, "controlThreshold                [" + std::to_string(settings->GetThreshold()) + "]");
    LoggerLog::Debug(kTag, "raiseRate                       [" + std::to_string(settings->GetRaiseRate()) + "]");
    LoggerLog::Debug(kTag, "loweringRate                    [" + std::to_string(settings->GetLoweringRate()) + "]");

    // From here readings pass the unlocked check in CheckPurchasePower, but they then wait for the
    // lock held here and cannot step while the threshold is being worked out.
    enabled_.store(true);
    purchaseMeterId_.store(StringUtil::ToInt(settings->GetPurchaseMeter()));

    const std::shared_ptr<const XmlDataDeviceList>& deviceList = model->GetDeviceList();
    if (!deviceList) {
        LoggerLog::Error(kTag, "XmlDataDeviceList is null!");
        return;
    }
    float capacity = 0.0f;
    if (const std::shared_ptr<XmlDataPcsList> pcsList = deviceList->GetPcsList()) {
        for (const auto& pcs : pcsList->GetList()) {
            const XmlDataPcsAttributeList::PcsGeneral* attributes = pcs ? pcs->GetPcsGeneral() : nullptr;
            if (attributes == nullptr)
                continue;
            const int rated = StringUtil::ToInt(attributes->GetRatedOutput());
            const int battery = StringUtil::ToInt(attributes->GetSolarBatteryPower());
            // The smaller of the two figures limits what a PCS can deliver: rated 5500 with a
            // solar battery power of 6000 adds 5500, rated 4000 with 3800 adds 3800.
            capacity = capacity + static_cast<float>(std::min(rated, battery));
            LoggerLog::Debug(kTag, "Self consumption rated_output:" + std::to_string(rated) + " solar_battery_power:" +
                                       std::to_string(battery) + " equipmentCapacity:" + std::to_string(capacity));
        }
    }
    // The setting is a percentage of that capacity: 5 percent of 9300 gives a threshold of 465.
    const float threshold = static_cast<float>(settings->GetThreshold()) * capacity / 100.0f;
    threshold_ = threshold;
    LoggerLog::Debug(kTag, "Self consumption threshold is [" + std::to_string(threshold_) + "]  Rated output:(" +
                               std::to_string(capacity) + ")");
    raiseRate_ = settings->GetRaiseRate();
    loweringRate_ = settings->GetLoweringRate();
    enabled_.store(true);
    RestoreOutputRate();
}

bool SelfConsumptionControl::IsSelfConsumptionControlEnabled() const
{
    return enabled_.load();
}

int SelfConsumptionControl::GetOutputRate() const
{
    // Two atomics read without the lock, so a caller does not wait while a rate change writes its
    // history row.
    return IsSelfConsumptionControlEnabled() ? outputRate_.load() : kFullRate;
}

bool SelfConsumptionControl::IsOutputControlAllowed()
{
    BackwardFlowStateProvider::State state;
    const bool allowed = !BackwardFlowStateProvider::Read(state) || state.outputControlAllowed;
    // Said at each change only: while a trip lasts, values come many times
    // a second.
    const int suspended = allowed ? kNotSuspended : state.state;
    // The exchange stores the new state and returns the old one in one step, so when several
    // threads see the same change, only the first finds a different value and logs it. A move from
    // one trip state to another also counts as a change.
    if (suspendedState_.exchange(suspended) != suspended) {
        LoggerLog::Info(kTag, std::string(allowed ? " Contact Input Released" : " Contact Input Occurring") +
                                  " state:" + std::to_string(state.state));
    }
    return allowed;
}

void SelfConsumptionControl::CheckPurchasePower(const TimeStampPtr& time, const std::string& physicalId,
                                                const std::string& branchNo, const std::string& itemCode, int scale,
                                                int deviceId, double value)
{
    // Comes before the filter, so that a value from any meter, even with the control disabled,
    // brings a relay change into the log.
    if (!IsOutputControlAllowed())
        return;
    if (!IsSelfConsumptionControlEnabled() || deviceId != purchaseMeterId_.load() || itemCode != kItemPurchasePower ||
        branchNo != kBranchFirst)
        return;
    // NaN is not below 0, yet it would lower the rate.
    if (!std::isfinite(value) || value < 0) {
        LoggerLog::Warn(kTag, "Check consumption Purchase: [" + physicalId + "] Value is minus [" +
                                  std::to_string(value) + "] ScaleFactor:[" + std::to_string(scale) + "]");
        return;
    }

    // Held from reading the old rate to writing the history row. Two readings at 50 with a raise
    // of 2 thus give 52 and then 54; without it both could start from 50 and one step would be
    // lost.
    Poco::Mutex::ScopedLock lock(mutex_);
    // A relay trip may have set the rate to 0 since the check above.
    if (!IsOutputControlAllowed())
        return;
    const int old = outputRate_.load();
    const double power = UnitUtility::ScaleDown(scale, value);
    // More bought than the threshold raises the rate; anything else, equality included, lowers it.
    // The clamps cut the last step short: from 99 a raise of 2 gives 100, from 1 a lowering of 2
    // gives 0.
    const int next = threshold_ < power ? std::min(kFullRate, old + raiseRate_) : std::max(0, old - loweringRate_);
    LoggerLog::Warn(kTag, "Check consumption Purchase: [" + physicalId + "] [" + std::to_string(power) +
                              "] Threshold:[" + std::to_string(threshold_) + "]  Result: [" + std::to_string(old) +
                              " -> " + std::to_string(next) + "]");
    if (next == old)
        return;
    SetOutputRate(next);
    UpdateAndSendOutputRate(CopyOrNow(time), next);
}

void SelfConsumptionControl::SetOutputRate(int rate)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    LoggerLog::Info(kTag, "Set Output Rate " + Bracketed(outputRate_.load()) + " -> " + Bracketed(rate));
    outputRate_.store(rate);
}

void SelfConsumptionControl::ResetOutputRate()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    LoggerLog::Info(kTag, "Set Output Rate " + Bracketed(outputRate_.load()) + " -> [0]");
    // The newest history row keeps the earlier rate. The next accepted reading steps from 0, for
    // instance to 2 with a raise of 2.
    outputRate_.store(0);
}

void SelfConsumptionControl::RestoreOutputRate()
{
    BackwardFlowStateProvider::State state;
    BackwardFlowStateProvider::Read(state);
    std::string reason;
    // These two trips settle the matter without asking the database; for other states the age of
    // the stored summaries decides.
    if (state.state == BackwardFlowStateProvider::kStateOvgr || state.state == BackwardFlowStateProvider::kStateRpr) {
        reason = std::to_string(state.state);
    } else {
        const int minutes = LoggerSettingXmlManager::GetInstance()->GetSelfConsumptionPcsRateResetInterval();
        const TimeStampPtr now = TimeStamp::Now();
        const TimeStampPtr from = TimeStamp::AddMinutes(*now, -minutes);
        SummaryRecordElementList rows;
        // A failed read counts as none: 0 is the safe rate.
        SummaryDatabase::GetInstance()->SelectSummaryDataFromDate(*from, *now, rows);
        // A row within the window leaves the current rate and the history as they are.
        if (!rows.empty())
            return;
        reason = "Time has passed since the last measurement time.";
    }

    Poco::Mutex::ScopedLock lock(mutex_);
    LoggerLog::Info(kTag, "Restore output rate [0] " + reason);
    outputRate_.store(0);
    UpdateAndSendOutputRate(TimeStamp::Now(), GetOutputRate());
}

void SelfConsumptionControl::UpdateAndSendOutputRate(const TimeStampPtr& time, int rate)
{
    // Lookup and insert share one lock, so two callers with the same rate cannot both miss the
    // other's row and add it twice.
    Poco::Mutex::ScopedLock lock(mutex_);
    OCHistoryDatabase* history = OCHistoryDatabase::GetInstance();
    OutputControlHistoryDataList latest;
    history->GetLatestOutputControlHistory(latest);
    // Only the newest row is compared, so rates 50, 48, 50 give three rows while 50, 50 gives one.
    // An empty history or an empty first entry counts as different and gets a row.
    if (!latest.empty() && latest.front() && latest.front()->rate == rate) {
        LoggerLog::Debug(kTag, "UpdateAndSendOutputRate return lastOch_list size:" + std::to_string(latest.size()) +
                                   " or same rate:" + std::to_string(rate));
        return;
    }
    auto row = std::make_shared<OutputControlHistoryData>();
    row->date = TimeStamp::GetEpochTime(CopyOrNow(time));
    row->rate = rate;
    row->sent = false;
    // The store reports a failed insert; the sender sends what the history
    // holds either way.
    history->InsertOutputControlHistory({row});
    OCHistorySendManager::GetInstance()->SendOutputControlHistoryToCloud(true);
}

void SelfConsumptionControl::CheckAutoReboot()
{
    if (!IsSelfConsumptionControlEnabled())
        return;
    BackwardFlowStateProvider::State state;
    // Taken before the state is read, so no reading can step the rate between the check and the 0
    // stored below.
    Poco::Mutex::ScopedLock lock(mutex_);
    if (!BackwardFlowStateProvider::Read(state))
        return;
    if (state.state != BackwardFlowStateProvider::kStateUpr) {
        LoggerLog::Debug(kTag, "Auto reboot No state:" + std::to_string(state.state));
        return;
    }
    LoggerLog::Debug(kTag, "Auto reboot Yes state:" + std::to_string(state.state));
    SetOutputRate(0);
    // Adds a row only if the newest one is not already 0, so a repeated call with no other rate
    // recorded in between adds no second row.
    UpdateAndSendOutputRate(TimeStamp::Now(), 0);
}

} // namespace tarn
