#include "acquisition/self_consumption_control.h"

#include "app/runtime/singleton.h"
#include "log/logger_log.h"

namespace tarn {

const std::string SelfConsumptionControl::kTag = "SelfConsumptionControl";

SelfConsumptionControl* SelfConsumptionControl::GetInstance()
{
    return SingletonHolder<SelfConsumptionControl>::Get();
}

SelfConsumptionControl::SelfConsumptionControl() = default;

SelfConsumptionControl::~SelfConsumptionControl() = default;

void SelfConsumptionControl::InitSelfConsumptionControl()
{
    LoggerLog::Debug(kTag, "InitSelfConsumptionControl");
}

bool SelfConsumptionControl::IsSelfConsumptionControlEnabled() const
{
    return enabled_.load(std::memory_order_relaxed);
}

int SelfConsumptionControl::GetOutputRate() const
{
    return IsSelfConsumptionControlEnabled() ? outputRate_.load(std::memory_order_relaxed) : 100;
}

void SelfConsumptionControl::CheckPurchasePower(const TimeStampPtr& /*time*/, const std::string& /*physicalId*/,
                                                const std::string& /*branchNo*/, const std::string& /*itemCode*/,
                                                int /*scale*/, int /*deviceId*/, double /*value*/)
{
}

void SelfConsumptionControl::ResetOutputRate()
{
    outputRate_.store(0, std::memory_order_relaxed);
}

void SelfConsumptionControl::CheckAutoReboot()
{
}

} // namespace tarn
