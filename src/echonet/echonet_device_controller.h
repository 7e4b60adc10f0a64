#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "echonet/echonet_device.h"
#include "echonet/echonet_device_error_source.h"
#include "echonet/echonet_lite.h"

namespace tarn {

class ByteDataHolder;
class CommunicationErrorRate;
class EchonetDeviceError;
class EchonetLoggingInfoDevice;
class MeasurementDevice;
class SummaryDevice;
class Variableinformation;

// One logged ECHONET Lite device: once per cycle it reads the properties its
// definition names in one exchange, hands the values to the summaries and
// the measurement catalogue, writes the chosen ones to the device log,
// checks the bits of the error property (EPC 0xF3) and raises or clears the
// device's "TimeOut" from the outcome of the read.
//
// Execute and the steps after it run on the channel's worker thread, the
// constructor on the discovery thread, BeginCycle on the controller thread,
// WriteErrorRate on the summary thread, the getters on command threads. The
// access time and the communicated flag are the only fields written after
// construction that other threads read, with the device information that
// discovery renews; they sit behind a lock and the getters hand out copies.
class EchonetDeviceController : public EchonetDeviceErrorSource
{
public:
    static const std::string kTag; // "EchonetDeviceController"
    // The branch of every value, and the error property.
    static const std::string kBranchNumber; // "01"
    static constexpr uint8_t kErrorEpc = 0xF3;

    // Loads the definition named by the record (the device may be read for
    // unit scales) and makes the device's summary and catalogue entries.
    EchonetDeviceController(std::shared_ptr<EchonetLoggingInfoDevice> loggingInfo,
                            std::shared_ptr<EchonetLite::EchonetDeviceInfo> deviceInfo);
    ~EchonetDeviceController() override;

    EchonetDeviceController(const EchonetDeviceController&) = delete;
    EchonetDeviceController& operator=(const EchonetDeviceController&) = delete;

    // One read of the device; nothing when it answered in this cycle.
    void Execute();
    // A new cycle: not answered yet, one attempt more.
    void BeginCycle();
    bool IsAnswered() const;
    // The error-rate line of the device for the summary at time; the
    // counters start again.
    void WriteErrorRate(const TimeStampPtr& time);

    std::shared_ptr<EchonetLoggingInfoDevice> GetLoggingInfoDevice() const { return loggingInfo_; }
    // The device as the latest discovery run found it.
    std::shared_ptr<EchonetLite::EchonetDeviceInfo> GetEchonetDeviceInfo() const;
    // Takes the device as a later discovery run found it (the same device
    // at another address or object); the next read goes there.
    void UpdateEchonetDeviceInfo(std::shared_ptr<EchonetLite::EchonetDeviceInfo> deviceInfo);
    TimeStampPtr GetAccessTime() const override;
    std::shared_ptr<SummaryDevice> GetSummaryDevice() const { return summaryDevice_; }
    std::shared_ptr<MeasurementDevice> GetMeasurementDevice() const { return measurementDevice_; }
    EchonetDeviceError* GetDeviceError() const { return deviceError_.get(); }
    // True once the device has answered a read.
    bool HasCommunicated() const;
    // The loaded definition; empty when it could not be loaded or built.
    std::shared_ptr<EchonetDevice> GetDefinition() const { return definition_; }

    // The record's id; empty without a record.
    std::string GetPhysicalId() const override;
    // The record's waiting time; 0 without a record.
    int GetErrorWaitingTime() const override;
    bool IsSetStatusCode() const override { return false; }
    // Always without a record or with the record's error window off;
    // otherwise whether the latest read lies in the error window.
    bool IsErrorEnabled() const override;

    // The steps of a good read, on its result.
    void SetSummaryData(const EchonetLite::PropertyInfoList& properties);
    EchonetLite::PropertyInfoList SelectLogProperties(const EchonetLite::PropertyInfoList& properties);
    void WriteDeviceLog(const EchonetLite::PropertyInfoList& properties);
    static std::shared_ptr<EchonetLite::EchonetPropertyInfo> ReceiveErrorPropertyInfo(
        const EchonetLite::PropertyInfoList& properties);
    // Raises the errors of the set bits of the error property's bytes 1 on
    // and lets the others recover.
    void CheckError(const std::shared_ptr<EchonetLite::EchonetPropertyInfo>& property);

    // The item code of the first definition of epc that has one; empty
    // when there is none.
    static std::string ReciveMesuarementId(uint16_t epc, const std::shared_ptr<EchonetPropertyList>& definitions);
    // The error information of the first definition of that error bit, or
    // empty.
    static std::shared_ptr<Variableinformation> ReciveErrorInformation(
        int bit, const std::shared_ptr<EchonetPropertyList>& definitions);
    // The value as a number by its type text; 0 for an empty holder or
    // another type.
    static double ConvertValue(const std::shared_ptr<ByteDataHolder>& data, const std::string& type);

private:
    void LoadDeviceDefinition();
    void CreateMeasurementDevice();
    void CreateLogEpcLists();
    // The EPCs of the definitions cut to 8 bits, each once, in order of
    // first appearance; empty (logged) when nothing can be read.
    std::vector<uint8_t> SelectReadEpcs() const;
    TimeStampPtr NewAccessTime();

    std::shared_ptr<EchonetLoggingInfoDevice> loggingInfo_;
    std::shared_ptr<EchonetLite::EchonetDeviceInfo> deviceInfo_;
    std::unique_ptr<EchonetDeviceError> deviceError_;
    std::shared_ptr<EchonetDevice> definition_;
    std::shared_ptr<SummaryDevice> summaryDevice_;
    std::shared_ptr<MeasurementDevice> measurementDevice_;
    // Worker thread only.
    std::vector<uint16_t> onceLogEpcs_;
    std::vector<uint16_t> everyLogEpcs_;
    std::unique_ptr<CommunicationErrorRate> errorRate_;

    // Worker thread only: the refused reply logged last since the last good
    // read; none after a good read.
    std::optional<EchonetLite::OtherDeviceReply> loggedRefusal_;

    mutable std::mutex mutex_;
    TimeStampPtr accessTime_;
    bool communicated_ = false;
};

} // namespace tarn
