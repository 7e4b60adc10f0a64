/*
 * Holds the parsed settings for reading only: the fields are private, the static member functions
 * fill them, and callers get values or const references and pointers into the object. Those
 * references and pointers last no longer than the object that owns them. Optional sub-elements sit
 * behind unique_ptr, so null tells a missing element from one that is present with default values.
 * Valid-time entries are shared pointers, so a caller that copies one can keep it after the
 * section is gone.
 */
#pragma once

#include "config/xml_data_general_valid_time.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class XmlNode;

// The `general` section of the plant settings: network and cloud options,
// the system options, self-consumption control, what the household devices
// told about themselves, and the valid-time windows.
class XmlDataGeneral
{
public:
    using ValidTimeList = std::vector<std::shared_ptr<XmlDataGeneralValidTime>>;

    // Element `system`.
    class System
    {
    public:
        // Does not look at the element's name and does not return null; the caller has to pick the
        // right element first.
        static std::unique_ptr<System> Parse(const XmlNode& node);

        const std::string& GetLocale() const { return locale_; }
        const std::string& GetLocalelist() const { return localelist_; }
        const std::string& GetTimezone() const { return timezone_; }
        int GetSummaryPeriod() const { return summaryPeriod_; }
        uint16_t GetCommunicationErrorRetry() const { return communicationErrorRetry_; }

    private:
        std::string locale_;
        std::string localelist_;
        std::string timezone_;
        // Applies when the element is absent; a number from the file replaces it without a range
        // check.
        int summaryPeriod_ = 2;
        uint16_t communicationErrorRetry_ = 0;
    };

    // Element `selfConsumptionControl`.
    class SelfConsumptionControl
    {
    public:
        static std::unique_ptr<SelfConsumptionControl> Parse(const XmlNode& node);

        int GetEnabled() const { return enabled_; }
        const std::string& GetPurchaseMeter() const { return purchaseMeter_; }
        const std::string& GetConsumptionMeter() const { return consumptionMeter_; }
        int GetThreshold() const { return threshold_; }
        int GetRaiseRate() const { return raiseRate_; }
        int GetLoweringRate() const { return loweringRate_; }

    private:
        // Either 0 or 1 after parsing, as any other number is stored as 0.
        int enabled_ = 0;
        std::string purchaseMeter_;
        std::string consumptionMeter_;
        // A 0 here means the element was absent: a value read from the file ends up within 1 to
        // 100, since one outside is replaced by 20. The two rates below follow the same rule with
        // 2 as the replacement.
        int threshold_ = 0;
        int raiseRate_ = 0;
        int loweringRate_ = 0;
    };

    // Element `echonetDeviceInfo`.
    class EchonetDeviceInfo
    {
    public:
        static std::unique_ptr<EchonetDeviceInfo> Parse(const XmlNode& node);

        const std::string& GetPcsSerial() const { return pcsSerial_; }
        const std::string& GetStorageBatterySerial() const { return storageBatterySerial_; }
        const std::string& GetBMConnectSerial() const { return bMConnectSerial_; }
        const std::string& GetStorageBatteryRevision() const { return storageBatteryRevision_; }

    private:
        // Empty when the element is absent and also when its text could not be written back; the
        // same goes for the three texts below.
        std::string pcsSerial_;
        std::string storageBatterySerial_;
        std::string bMConnectSerial_;
        std::string storageBatteryRevision_;
    };

    virtual ~XmlDataGeneral() = default;

    // Empty unless the element is named "general".
    static std::unique_ptr<XmlDataGeneral> Parse(const XmlNode& node);

    // True when cooperation is switched on and a cloud address is given.
    bool IsCloudCooperation() const { return cloudCooperation_ && !serverUrl_.empty(); }

    const std::string& GetLoggerIp() const { return loggerIp_; }
    const std::string& GetLoggerDefaultGw() const { return loggerDefaultGw_; }
    const std::string& GetServerUrl() const { return serverUrl_; }
    // The bare switch from the file. With cooperation on and no server address this returns true
    // while IsCloudCooperation returns false, so callers about to connect need the latter.
    bool GetCloudCooperation() const { return cloudCooperation_; }
    // Null when the section has no such element.
    const System* GetSystem() const { return system_.get(); }
    const SelfConsumptionControl* GetSelfConsumptionControl() const { return selfConsumptionControl_.get(); }
    const EchonetDeviceInfo* GetEchonetDeviceInfo() const { return echonetDeviceInfo_.get(); }
    const std::string& GetPvStartupDate() const { return pvStartupDate_; }
    // May be empty, but holds no null entries. The windows are in document order and are neither
    // sorted nor checked for overlap.
    const ValidTimeList& GetErrorValidTimes() const { return errorValidTimes_; }
    const ValidTimeList& GetMeasurementValidTimes() const { return measurementValidTimes_; }

private:
    // Appends without clearing the list, which lets several elements of the same name add up.
    static void AppendValidTimes(const XmlNode& node, ValidTimeList& list);

    std::string loggerIp_;
    std::string loggerDefaultGw_;
    std::string serverUrl_;
    bool cloudCooperation_ = false;
    std::unique_ptr<System> system_;
    std::unique_ptr<SelfConsumptionControl> selfConsumptionControl_;
    std::unique_ptr<EchonetDeviceInfo> echonetDeviceInfo_;
    std::string pvStartupDate_;
    ValidTimeList errorValidTimes_;
    ValidTimeList measurementValidTimes_;
};

} // namespace tarn
