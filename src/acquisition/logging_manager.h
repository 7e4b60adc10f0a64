#pragma once

#include "common/time_stamp.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarn {

template <typename T>
class SingletonHolder;
class ByteDataHolder;
class DiDoController;
class EchonetChannelController;
class RS485ChannelController;
class RS485DeviceConnectionResult;
class RS485DeviceScanInfo;
class RS485DeviceSerialResult;
class XmlDataChannelList;

// Builds and runs the controllers that talk to the plant while logging runs
// (one per RS485 channel, the ECHONET Lite controller, the contact
// controller) and starts and stops them as a whole. No thread of its own:
// every operation runs on its caller's thread.
class LoggingManager
{
public:
    using RS485ControllerList = std::vector<std::shared_ptr<RS485ChannelController>>;

    static const std::string kTag; // "LoggingManager"
    // How long a one-off operation waits for its channels: well above one
    // cycle with the RS485 daemon's 10 s time-outs.
    static constexpr int kOperationWaitLimitMs = 120000;
    // How long a scan (GetDeviceConnectionInfo) takes at most, however many
    // definitions it tries: each has kOperationWaitLimitMs, all of them
    // together this.
    static constexpr int kScanWaitLimitMs = 600000;

    static LoggingManager* GetInstance();
    virtual ~LoggingManager();

    LoggingManager(const LoggingManager&) = delete;
    LoggingManager& operator=(const LoggingManager&) = delete;

    // Returns at once when logging is already started.
    void StartLogging();
    // A call while stopped does nothing.
    void StopLogging();
    // The PCS reboot sequence of the self-consumption setting; run while
    // logging is stopped.
    void RebootDeviceSelfConsumption();
    // Passes a backward-flow change to every RS485 channel controller; false
    // when logging is not started.
    bool NotifyBackwardFlowChange();
    // A connection check of every channel with an enabled device, all
    // channels at once; appends one result per device, channel by channel.
    void ConfirmDeviceCommunication(std::vector<std::shared_ptr<RS485DeviceConnectionResult>>& results);
    // Reads the serial number of the device the parameters name
    // ("Manufacture", "ModelName", "ModelVersion", "ChannelNumber",
    // "485Address", "ModbusAddress"); the status tells a failure.
    std::shared_ptr<RS485DeviceSerialResult> GetSerialFromDevice(const std::map<std::string, std::string>& parameters);
    // Sends a raw frame to the device at the address on the channel between
    // two polling cycles; the reply, or none while stopped or on failure.
    std::shared_ptr<ByteDataHolder> SendDeviceCommand(int channelNumber, int address, const unsigned char* data,
                                                      int length);
    // Tries every definition of the model the parameters name until one
    // answers, a definition that times out included; code 5 when none does.
    // Returns within GetScanWaitLimit.
    std::shared_ptr<RS485DeviceScanInfo> GetDeviceConnectionInfo(const std::map<std::string, std::string>& parameters);
    // Asks the controller of the channel to restart the PCS at the RS485
    // address; false when logging is not started or no such device runs.
    bool RestartPcs(int channelNumber, int address);

    // Every device writes its communication error rates for the period that
    // ends at the time; the summary timer calls it after each summary.
    void WriteErrorRate(const TimeStampPtr& time);

    // One property of a logged ECHONET Lite device ("ClassCode",
    // "MakerCode", "Serial", "EPC", "WriteData"); false, or the empty text,
    // while logging is stopped.
    bool WriteEchonetDevice(const std::map<std::string, std::string>& parameters);
    std::string ReadEchonetDevice(const std::map<std::string, std::string>& parameters);

    bool IsStarted() const;

    // Test seam: the wait limit of the one-off operations; 0 or less puts
    // back kOperationWaitLimitMs.
    void SetOperationWaitLimitForTesting(int ms);
    // The whole scan's limit, kScanWaitLimitMs unless a test set another.
    int GetScanWaitLimit() const { return scanWaitMs_.load(); }
    // Test seam: 0 or less puts back kScanWaitLimitMs.
    void SetScanWaitLimitForTesting(int ms);

    // The running RS485 channel controllers; empty while logging is stopped.
    std::shared_ptr<RS485ControllerList> GetRS485ChannelControllers();
    // The running ECHONET Lite controller; a caller's copy keeps it alive
    // through a stop.
    std::shared_ptr<EchonetChannelController> GetEchonetController();

private:
    friend class SingletonHolder<LoggingManager>;
    LoggingManager();
    // One started logging controller per RS485 channel of the plant
    // settings that has a device.
    std::shared_ptr<RS485ControllerList> StartRS485Channels(const XmlDataChannelList& channelList);
    // Swaps the controllers out and stops them outside the lock; the caller
    // holds lifecycleMutex_.
    void StopLoggingLocked();
    // Steps of the reboot sequence between its start and end lines.
    void RunRebootSequence(const XmlDataChannelList& channelList);
    int GetOperationWaitLimit() const { return operationWaitMs_.load(); }

    std::atomic<bool> started_{false};
    std::atomic<int> operationWaitMs_{kOperationWaitLimitMs};
    std::atomic<int> scanWaitMs_{kScanWaitLimitMs};
    // One start, stop or reboot sequence at a time; never taken by the
    // operations that only read the controllers.
    std::mutex lifecycleMutex_;
    // Guards the controllers; held only to copy or swap them, never while
    // one runs or stops.
    std::mutex mutex_;
    std::shared_ptr<EchonetChannelController> echonetController_;
    std::shared_ptr<RS485ControllerList> rs485Controllers_;
    std::unique_ptr<DiDoController> didoController_;
};

} // namespace tarn
