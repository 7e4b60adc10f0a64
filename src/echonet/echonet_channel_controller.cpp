/*
 * Reads the household devices in cycles and serves single property commands beside them. The
 * worker thread calls RunCycle, which queues a run of the device list on the job channel; the end
 * of that run reaches OnCycleResponse, which may queue a re-send and wakes the worker. A cycle
 * number under cycleMutex_ ties each run to its cycle. Where both locks are needed, cycleMutex_ is
 * taken before devicesMutex_, and calls to the devices work on a copy of the list.
 */
#include "echonet/echonet_channel_controller.h"

#include <Poco/Exception.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timer.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>

#include "acquisition/summary_channel.h"
#include "acquisition/summary_manager.h"
#include "app/runtime/channel.h"
#include "app/runtime/channel_worker.h"
#include "common/constants.h"
#include "common/string_util.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_channel.h"
#include "config/xml_data_channel_list.h"
#include "echonet/echonet_access_request.h"
#include "echonet/echonet_device_controller.h"
#include "log/logger_log.h"

namespace tarn {

const std::string EchonetChannelController::kTag = "EchonetChannelController";

namespace {

// An access request that is its own callback and tells the controller the
// cycle it was queued for. The callback base comes first, so that it is
// built before the request takes its address.
class CycleAccessRequest : public EchonetAccessRequestCallback, public EchonetAccessRequest
{
public:
    using Report = std::function<void(uint64_t)>;

    CycleAccessRequest(uint64_t cycle, Report report)
        : EchonetAccessRequestCallback(), EchonetAccessRequest(this), cycle_(cycle), report_(std::move(report))
    {
    }

    // Reports the number fixed when the run was queued, since the current one may have moved on
    // while the run waited.
    void OnResponse() override { report_(cycle_); }

protected:
    ~CycleAccessRequest() override = default;

private:
    uint64_t cycle_;
    Report report_;
};

std::string Parameter(const EchonetChannelController::Parameters& parameters, const std::string& key)
{
    const auto found = parameters.find(key);
    return found != parameters.end() ? found->second : std::string();
}

// An EPC text of three or four characters that names a property code
// (0x80 to 0xFF): "0xE4" or "228".
bool ParseEpc(const std::string& text, uint8_t* epc)
{
    if (text.size() != 3 && text.size() != 4) {
        return false;
    }
    int error = 0;
    const int value = StringUtil::ToInt(text, &error);
    // 228 passes and 127 falls just below the range. The range also makes the cast to 8 bits
    // lossless; on failure the output is left untouched.
    if (error != 0 || value < 0x80 || value > 0xFF) {
        return false;
    }
    *epc = static_cast<uint8_t>(value);
    return true;
}

} // namespace

EchonetChannelController::EchonetChannelController()
    : jobChannel_(std::make_unique<Channel>(1)), timerPool_(std::make_unique<Poco::ThreadPool>(1, 1))
{
    LoadChannelSetting();
}

EchonetChannelController::~EchonetChannelController()
{
    Stop();
    // The job channel first: a run it still holds walks the devices and
    // reports to this controller.
    jobChannel_.reset();
    discoveryTimer_.reset();
    // Goes only after the job channel, because OnCycleResponse, called from its runs, tests
    // worker_ and wakes it.
    worker_.reset();
    std::lock_guard<std::mutex> lock(devicesMutex_);
    devices_.clear();
}

void EchonetChannelController::LoadChannelSetting()
{
    const auto channelList = SystemSettingXmlManager::GetInstance()->GetChannelList();
    if (!channelList) {
        return;
    }
    std::shared_ptr<XmlDataChannel> echonetChannel;
    for (const auto& channel : channelList->GetChannelList()) {
        if (channel && channel->GetNo() == kChannelNumber) {
            echonetChannel = channel;
        }
    }
    if (!echonetChannel) {
        LoggerLog::Debug(kTag, "echonet_channel not found");
        return;
    }
    summaryChannel_ = std::make_shared<SummaryChannel>(kChannelNumber);
    SummaryManager::GetInstance()->AddSummaryChannel(summaryChannel_);
    // Zero or less keeps the 600 seconds set by the member's initialiser, so the interval stays
    // above zero.
    if (echonetChannel->GetReceptionInterval() > 0) {
        interval_ = echonetChannel->GetReceptionInterval();
    }
}

void EchonetChannelController::Start()
{
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (worker_) {
        return;
    }
    // Made before anything runs: the job channel's runs wake it.
    worker_ = std::make_unique<ChannelWorker>(this);
    discoveryTimer_ = std::make_unique<Poco::Timer>(0, kDiscoveryPeriodMs);
    try {
        discoveryTimer_->start(Poco::TimerCallback<EchonetChannelController>(*this, &EchonetChannelController::OnTimer),
                               Poco::Thread::PRIO_NORMAL, *timerPool_);
    } catch (const Poco::Exception& e) {
        // A timer that fails to start costs only the discovery; the job channel and the worker
        // still start below.
        LoggerLog::Error(kTag, "Start discovery timer failed [" + e.displayText() + "]");
    }
    jobChannel_->Start();
    worker_->Start();
}

void EchonetChannelController::Stop()
{
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    // Without a worker the flag is not touched, so a Stop before the first Start does not block
    // that Start. Once set, the flag stays set.
    if (!worker_ || stopping_.exchange(true)) {
        return;
    }
    worker_->Stop();
    // The lifecycle lock is held through the waits, so code on the worker or timer thread must not
    // call Start or Stop. worker_ itself is kept, as a run still on the job channel may wake it.
    worker_->Join();
    if (discoveryTimer_) {
        // Waits for a running discovery, which the stopping flag cuts short.
        discoveryTimer_->stop();
    }
}

void EchonetChannelController::PostAccessRequest()
{
    uint64_t cycle = 0;
    {
        std::lock_guard<std::mutex> lock(cycleMutex_);
        cycle = cycle_;
    }
    PostAccessRequest(cycle);
}

// Must not lock cycleMutex_: RunCycle and OnCycleResponse call this while holding it, and
// std::mutex is not recursive. For the same reason Enqueue may only queue; a run executed in place
// would come back to OnCycleResponse under the held lock.
void EchonetChannelController::PostAccessRequest(uint64_t cycle)
{
    // The lambda keeps a raw pointer to the controller, which is why the destructor ends the job
    // channel before the members go.
    Poco::AutoPtr<CycleAccessRequest> request(
        new CycleAccessRequest(cycle, [this](uint64_t reported) { OnCycleResponse(reported); }));
    const DeviceList devices = GetDeviceControllers();
    request->SetDeviceList(&devices);
    jobChannel_->Enqueue(request);
}

void EchonetChannelController::WriteErrorRate(const TimeStampPtr& time)
{
    for (const auto& device : GetDeviceControllers()) {
        device->WriteErrorRate(time);
    }
}

EchonetChannelController::DeviceList EchonetChannelController::GetDeviceControllers() const
{
    std::lock_guard<std::mutex> lock(devicesMutex_);
    return devices_;
}

void EchonetChannelController::RunCycle()
{
    std::lock_guard<std::mutex> lock(cycleMutex_);
    retryCount_ = 0;
    for (const auto& device : GetDeviceControllers()) {
        device->BeginCycle();
    }
    // Comes after the BeginCycle calls, since the job thread may start the run at once.
    PostAccessRequest(cycle_);
}

bool EchonetChannelController::IsContinue()
{
    std::lock_guard<std::mutex> lock(cycleMutex_);
    ++cycle_;
    return true;
}

int EchonetChannelController::GetCycleInterval()
{
    // Multiplied in 64 bits, as int would overflow: 3,000,000 seconds are 3,000,000,000 ms and are
    // held to 2,147,483,647.
    const int64_t ms = static_cast<int64_t>(interval_.load()) * 1000;
    return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

// For a caller without a cycle number, the reply counts for the current cycle. The lock is
// released first because OnCycleResponse takes it again.
void EchonetChannelController::OnResponse()
{
    uint64_t cycle = 0;
    {
        std::lock_guard<std::mutex> lock(cycleMutex_);
        cycle = cycle_;
    }
    OnCycleResponse(cycle);
}

void EchonetChannelController::OnCycleResponse(uint64_t cycle)
{
    // Held to the wake, so that the cycle cannot end between the check and
    // the wake of this reply.
    std::lock_guard<std::mutex> lock(cycleMutex_);
    // A run queued in cycle 7 that ends after IsContinue has counted to 8 is dropped: it causes no
    // re-send and does not wake the worker during cycle 8.
    if (cycle != cycle_ || !worker_) {
        return;
    }
    const DeviceList devices = GetDeviceControllers();
    const bool failed =
        std::any_of(devices.begin(), devices.end(), [](const auto& device) { return !device->IsAnswered(); });
    // Re-sends only while the cycle's first interval lasts, and none once
    // the controller stops.
    if (failed && !worker_->IsSleeping() && !IsStopping()) {
        // The first failed run counts to 1 and the second to 2, each queueing another; the third
        // counts to 3 and queues none.
        ++retryCount_;
        if (retryCount_ < kMaxRuns) {
            PostAccessRequest(cycle);
        }
    }
    worker_->Wake();
}

std::shared_ptr<EchonetLite::EchonetDeviceInfo> EchonetChannelController::FindDevice(
    const Parameters& parameters) const
{
    const int classCode = StringUtil::ToInt(Parameter(parameters, kParamClassCode));
    const std::string makerCode = Parameter(parameters, kParamMakerCode);
    const std::string serial = Parameter(parameters, kParamSerial);
    for (const auto& device : GetDeviceControllers()) {
        const auto info = device->GetEchonetDeviceInfo();
        // A device without a serial is passed over, so an empty serial parameter matches nothing.
        if (!info || info->serialNumber.empty()) {
            continue;
        }
        // The cast keeps the low 8 bits: a class code of 633 (0x279) matches 0x79.
        if (static_cast<uint8_t>(classCode) == info->classCode && makerCode == info->makerCode &&
            serial == info->serialNumber) {
            return info;
        }
    }
    return nullptr;
}

bool EchonetChannelController::WriteEchonetDevice(const Parameters& parameters)
{
    const std::string writeData = Parameter(parameters, kParamWriteData);
    uint8_t epc = 0;
    if (writeData.empty() || !ParseEpc(Parameter(parameters, kParamEPC), &epc)) {
        return false;
    }
    const auto device = FindDevice(parameters);
    return device && EchonetLite::WriteEchonetProperty(device, epc, writeData);
}

std::string EchonetChannelController::ReadEchonetDevice(const Parameters& parameters)
{
    uint8_t epc = 0;
    if (!ParseEpc(Parameter(parameters, kParamEPC), &epc)) {
        return std::string();
    }
    const auto device = FindDevice(parameters);
    if (!device) {
        return std::string();
    }
    const EchonetLite::PropertyInfoList properties = el_host_read_result(device, {epc});
    // Each test guards the next one: no list, no entry, a null entry and an empty value all end as
    // the empty text.
    if (!properties || properties->empty() || !properties->front() || properties->front()->valueHex.empty()) {
        return std::string();
    }
    return "0x" + properties->front()->valueHex;
}

} // namespace tarn
