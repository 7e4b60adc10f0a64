#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/runtime/channel_worker_interface.h"
#include "app/runtime/echonet_access_request_callback.h"
#include "common/time_stamp.h"
#include "common/xml_node.h"
#include "echonet/bounded_once_memory.h"
#include "echonet/echonet_lite.h"

namespace Poco {
class ThreadPool;
class Timer;
} // namespace Poco

namespace tarn {

class Channel;
class ChannelWorker;
class EchonetDeviceController;
class SummaryChannel;
class XmlDataChannel;
class XmlDataChannelAddress;

// The ECHONET Lite channel (channel 4 of the plant settings): the device
// controllers of the logged household devices, read once per cycle and
// again while a cycle's first interval lasts when one did not answer; the
// discovery timer that finds devices, registers the new ones in the plant
// settings and creates their controllers; the plant's PV start-up date and
// ECHONET device information after each discovery; single reads and writes
// on command.
//
// Threads: the controller thread (RunCycle, IsContinue), the job channel's
// worker (the reads, OnResponse), the discovery timer (OnTimer), command
// threads (reads, writes, GetDeviceControllers) and the summary thread
// (WriteErrorRate). Only discovery appends to the device list, under a lock;
// every other walk takes a copy.
class EchonetChannelController : public ChannelWorkerInterface, public EchonetAccessRequestCallback
{
public:
    static const std::string kTag; // "EchonetChannelController"
    // The channel number of the ECHONET Lite network in the plant settings.
    static constexpr int kChannelNumber = 4;
    // Seconds of a cycle when the settings give no reception interval.
    static constexpr int kDefaultInterval = 600;
    static constexpr long kDiscoveryPeriodMs = 600000;
    // Runs of the device list in one cycle: the first and two re-sends.
    static constexpr int kMaxRuns = 3;
    // The highest address number the settings parse.
    static constexpr int kMaxAddressNo = 31;

    // "ClassCode", "MakerCode", "Serial", "EPC" and, for a write,
    // "WriteData"; a missing key reads as the empty text.
    using Parameters = std::map<std::string, std::string>;
    using DeviceList = std::vector<std::shared_ptr<EchonetDeviceController>>;
    using AddressList = std::vector<std::shared_ptr<XmlDataChannelAddress>>;

    // Reads the channel settings; no thread yet.
    EchonetChannelController();
    // Stops what still runs, then the job channel (so that no queued run
    // walks the devices any more), then releases the devices.
    ~EchonetChannelController() override;

    EchonetChannelController(const EchonetChannelController&) = delete;
    EchonetChannelController& operator=(const EchonetChannelController&) = delete;

    // The last channel numbered 4 of the plant settings: its summary
    // channel (registered with the summaries) and its reception interval.
    void LoadChannelSetting();
    // Discovery timer (at once, then every ten minutes), job channel and
    // controller thread. Only once: a second call, or one after Stop, does
    // nothing.
    void Start();
    // Ends a running discovery before its next exchange or registration,
    // stops the controller thread and the timer and waits for both.
    void Stop();

    // Queues one run of the device list for the current cycle.
    void PostAccessRequest();
    // Every device's error-rate line for the summary at time.
    void WriteErrorRate(const TimeStampPtr& time);
    // A copy of the device list, in the order discovery created them.
    DeviceList GetDeviceControllers() const;
    // One property of the first logged device that the class code (cut to
    // 8 bits), maker code and serial name; the exchange runs on the
    // caller's thread. EPC texts of three or four characters naming 0x80 to
    // 0xFF only. False, or the empty text, when no device takes it.
    bool WriteEchonetDevice(const Parameters& parameters);
    // "0x" and the value in lower-case hex, or the empty text.
    std::string ReadEchonetDevice(const Parameters& parameters);

    // ChannelWorkerInterface: RunCycle starts a cycle; IsContinue, called
    // when a cycle's wait has ended, closes that cycle so that a late reply
    // of it is not taken for the next one, and is always true.
    void RunCycle() override;
    bool IsContinue() override;
    void OnWorkerEnd() override {}
    // The interval in milliseconds, held to the range of int.
    int GetCycleInterval() override;

    // A run of the current cycle has ended.
    void OnResponse() override;

    // One discovery run (the discovery timer's callback).
    void OnTimer(Poco::Timer& timer);

    // The address of the list for the device: the first with its
    // identification number and type; none when either is missing or the
    // device has no identification number.
    static std::shared_ptr<XmlDataChannelAddress> CheckRecordDevice(
        const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device, const AddressList* addresses);
    // True when a controller of the list logs the device (identification
    // number and type).
    static bool CheckLoggingDevice(const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device,
                                   const DeviceList* controllers);
    // The channel-4 address element that registers the device.
    static XmlNodePtr CreateAddressNode(const std::string& no, const std::string& deviceId,
                                        const std::string& fileName,
                                        const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device);

    // The name, without ".xml", of the first entry of the device-definition
    // folder (in listing order) whose ECHONET Lite definition lists the
    // model and version ("model_version") and has the class group, class
    // and maker code; empty when none does. An entry that cannot be parsed
    // (a folder, a text file) is logged and passed over.
    static std::string FindDeviceXmlFile(const std::string& model, uint8_t classGroup, uint8_t classCode,
                                         const std::string& makerCode, const std::string& version);

private:
    // The access request of one cycle reports with its cycle.
    void PostAccessRequest(uint64_t cycle);
    void OnCycleResponse(uint64_t cycle);
    // The device of the list that the parameters name; empty when none.
    std::shared_ptr<EchonetLite::EchonetDeviceInfo> FindDevice(const Parameters& parameters) const;

    // Discovery: false when the run ended before its last device (nothing
    // found, no channel list, a registration failed, a stop).
    bool Discover();
    void RegisterController(const std::shared_ptr<EchonetDeviceController>& controller);
    // One Warn line for a new device passed over because the settings file
    // cannot hold the text of the child (a production number with control
    // bytes); the same device and text again says nothing.
    void ReportUnwritableDevice(const EchonetLite::EchonetDeviceInfo& device, const XmlNode& unwritable);
    // At the end of a run: one Warn line with the number of such devices the
    // run passed over without a line of their own, since the memory of
    // those told of was full; the same number again says nothing.
    void ReportUnnamedUnwritableDevices();
    // Gives the controller the discovered device as found now (address,
    // object, production number and serial), when any of them changed, with
    // one Info line per change.
    static void RefreshDevice(const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device,
                              const std::shared_ptr<EchonetDeviceController>& controller);
    // One Warn line for a device passed over because another one has its
    // identity (identification number, class, maker and production number);
    // the same device again says nothing.
    void ReportAlikeDevice(const EchonetLite::EchonetDeviceInfo& device);
    // The plant's PV start-up date and ECHONET device information.
    void UpdatePlantDeviceInfo();
    // The answer of a device of the plant's lists to a read of epc.
    std::string ReadPlantDevice(const std::string& classCode, const std::string& serial, const std::string& epc);
    bool IsStopping() const { return stopping_.load(); }

    std::unique_ptr<ChannelWorker> worker_;
    mutable std::mutex devicesMutex_;
    DeviceList devices_;
    std::unique_ptr<Channel> jobChannel_;
    std::atomic<int> interval_{kDefaultInterval};
    std::shared_ptr<SummaryChannel> summaryChannel_;
    std::unique_ptr<Poco::ThreadPool> timerPool_;
    std::unique_ptr<Poco::Timer> discoveryTimer_;

    // Guards the cycle number and the re-send count, so that a reply is
    // judged against the cycle it belongs to.
    std::mutex cycleMutex_;
    uint64_t cycle_ = 0;
    int retryCount_ = 0;

    std::mutex lifecycleMutex_;
    std::atomic<bool> stopping_{false};

    // The devices and texts ReportUnwritableDevice has told of; only the
    // discovery timer's thread uses them, and runs never overlap.
    static constexpr size_t kMaxReportedUnwritable = 64;
    BoundedOnceMemory reportedUnwritable_{kMaxReportedUnwritable};
    // The same for the devices passed over as alike.
    BoundedOnceMemory reportedAlike_{kMaxReportedUnwritable};
};

} // namespace tarn
