/*
 * Polls one ECHONET Lite device and spreads a reply over the period summary, the device log and
 * the error state. Construction loads the XML definition, and from it come the measurement list
 * and the two lists of property codes to log. Execute then drives a read: it picks the codes,
 * stamps the access time, asks the device, and on success runs the summary, log and error steps in
 * that order on the same reply, while a failure counts as an error and raises a timeout. A mutex
 * guards the device info, access time and communicated flag. The log lists and the remembered
 * refusal are used without it, so Execute must not run on two threads at once for the same object.
 */
#include "echonet/echonet_device_controller.h"

#include <Poco/Format.h>

#include <algorithm>
#include <utility>

#include "acquisition/measurement_device.h"
#include "acquisition/measurement_value.h"
#include "acquisition/summary_device.h"
#include "acquisition/vaild_time_manager.h"
#include "common/byte_data_holder.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "database/echonet_device_log_data.h"
#include "database/echonet_device_log_database.h"
#include "device/variable/variableinformation.h"
#include "echonet/echonet_device_error.h"
#include "echonet/echonet_device_operation_factory.h"
#include "echonet/echonet_logging_info_device.h"
#include "echonet/echonet_variable_utility.h"
#include "log/error_rate_log.h"
#include "log/logger_log.h"
#include "rs485/device/communication_error_rate.h"

namespace tarn {

const std::string EchonetDeviceController::kTag = "EchonetDeviceController";
// Goes into both the MeasurementValue entries and the AddSummaryData calls, so the two sides agree
// on the branch they talk about.
const std::string EchonetDeviceController::kBranchNumber = "01";

namespace {

// The settings give the definition's name without a suffix, so this is appended before loading.
const std::string kDefinitionExtension = ".xml";

bool Contains(const std::vector<uint16_t>& list, uint16_t epc)
{
    return std::find(list.begin(), list.end(), epc) != list.end();
}

// Pads to two digits, so code 5 prints as 0x05. Poco::format matches the argument's type to the
// specifier, hence the cast to unsigned for %x.
std::string EpcText(uint16_t epc)
{
    return Poco::format("0x%02x", static_cast<unsigned>(epc));
}

// The access layer leaves data empty when the reply held no value for the
// property or one whose size its table rejects.
bool HasValue(const EchonetLite::EchonetPropertyInfo& property)
{
    return property.data && property.data->size > 0 && !property.valueHex.empty();
}

} // namespace

// The order matters: the log lists are filled from definition_, which LoadDeviceDefinition sets.
// With a null loggingInfo the object is still usable, but it has an empty physical id and no
// definition, so Execute returns without reading.
EchonetDeviceController::EchonetDeviceController(std::shared_ptr<EchonetLoggingInfoDevice> loggingInfo,
                                                 std::shared_ptr<EchonetLite::EchonetDeviceInfo> deviceInfo)
    : loggingInfo_(std::move(loggingInfo)), deviceInfo_(std::move(deviceInfo)),
      deviceError_(std::make_unique<EchonetDeviceError>())
{
    LoadDeviceDefinition();
    CreateLogEpcLists();
    summaryDevice_ = std::make_shared<SummaryDevice>(GetPhysicalId());
    errorRate_ = std::make_unique<CommunicationErrorRate>();
    errorRate_->Reset();
}

// Defined here and not in the header because the unique_ptr members need the complete types of
// what they delete.
EchonetDeviceController::~EchonetDeviceController() = default;

// Without logging info there is no file to name, so both definition_ and measurementDevice_ stay
// null.
void EchonetDeviceController::LoadDeviceDefinition()
{
    if (!loggingInfo_) {
        return;
    }
    // Through the same name check as the RS485 side: the settings' file name
    // names a plain entry of the definition folder, never a path.
    const XmlNodePtr root =
        EchonetDeviceOperationFactory::LoadDeviceXmlFile(loggingInfo_->GetDeviceSettingFile() + kDefinitionExtension);
    definition_ = EchonetDeviceOperationFactory::CreateEchonetDevice(root, deviceInfo_);
    CreateMeasurementDevice();
}

// Registers one value per defined property. When the definition is absent or has no properties,
// the result is an empty device, not a null one.
void EchonetDeviceController::CreateMeasurementDevice()
{
    const std::string physicalId = GetPhysicalId();
    measurementDevice_ = std::make_shared<MeasurementDevice>(physicalId);
    if (!definition_ || !definition_->properties) {
        return;
    }
    for (const auto& property : *definition_->properties) {
        measurementDevice_->AddMeasurementValue(
            std::make_shared<MeasurementValue>(physicalId, kBranchNumber, property->measurementId, property->unit));
    }
}

// Sorts the property codes by their timing. A property whose timing is neither of the two values
// lands in no list and is therefore not written to the device log, though it is still read and can
// be summarised.
void EchonetDeviceController::CreateLogEpcLists()
{
    if (!definition_ || !definition_->properties) {
        return;
    }
    for (const auto& property : *definition_->properties) {
        if (property->timing == kEchoDevTimingOnce) {
            onceLogEpcs_.push_back(property->epc);
        } else if (property->timing == kEchoDevTimingEvery) {
            everyLogEpcs_.push_back(property->epc);
        }
    }
}

// Returns the codes to request, in definition order and without repeats. An empty result means
// there is nothing to ask, and Execute then leaves the access time and the error counts alone.
std::vector<uint8_t> EchonetDeviceController::SelectReadEpcs() const
{
    std::vector<uint8_t> epcs;
    if (!loggingInfo_) {
        return epcs;
    }
    if (loggingInfo_->GetDeviceSettingFile().empty()) {
        LoggerLog::Debug(kTag, "Execute : can not find device_setting_file");
        return epcs;
    }
    if (!definition_) {
        return epcs;
    }
    if (!definition_->properties) {
        LoggerLog::Debug(kTag, "Execute : can not get echonet_property_list_");
        return epcs;
    }
    for (const auto& property : *definition_->properties) {
        // Codes are one byte on the wire: a wider definition is read cut.
        const uint8_t epc = static_cast<uint8_t>(property->epc);
        // Compared after the cut to one byte, so definitions that collapse to the same code are
        // requested once: 0x1E0 and 0xE0 both become 0xE0.
        if (std::find(epcs.begin(), epcs.end(), epc) == epcs.end()) {
            epcs.push_back(epc);
        }
    }
    return epcs;
}

// The time is taken before the lock, which then covers only the pointer assignment.
TimeStampPtr EchonetDeviceController::NewAccessTime()
{
    auto now = TimeStamp::Now();
    std::lock_guard<std::mutex> lock(mutex_);
    accessTime_ = now;
    return now;
}

void EchonetDeviceController::Execute()
{
    // Once the error rate reports the device as answered, further calls do nothing, so a caller
    // can repeat Execute as a retry without reading or counting a success twice.
    if (IsAnswered()) {
        return;
    }
    const std::vector<uint8_t> epcs = SelectReadEpcs();
    if (epcs.empty()) {
        return;
    }
    // Must come before the read: the summary rows, the log rows and the error time check all take
    // their time from accessTime_.
    NewAccessTime();
    // A local copy of the pointer keeps this read and its log messages on one device info, even if
    // UpdateEchonetDeviceInfo swaps it meanwhile. The mutex is not held during the read, so the
    // getters do not wait for the network.
    const auto deviceInfo = GetEchonetDeviceInfo();
    EchonetLite::OtherDeviceReply otherDevice;
    const EchonetLite::PropertyInfoList result = el_host_read_result(deviceInfo, epcs, &otherDevice);
    if (result) {
        // A good read forgets the last refusal, so if the same foreign device answers again later,
        // that is logged as new.
        loggedRefusal_.reset();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            communicated_ = true;
        }
        errorRate_->CountSuccess();
        deviceError_->ClearTimeOut(this);
        SetSummaryData(result);
        WriteDeviceLog(SelectLogProperties(result));
        // A reply without the error property skips CheckError, so the errors reported by bits stay
        // as they were.
        if (const auto errorProperty = ReceiveErrorPropertyInfo(result)) {
            CheckError(errorProperty);
        }
        return;
    }
    // Once while the same device answers for the same cause: the reads of
    // every cycle meet it until discovery finds where this one went. Another
    // cause or another device answering is news, and logged again.
    if (otherDevice.refused && loggedRefusal_ != otherDevice) {
        loggedRefusal_ = otherDevice;
        const std::string expectedSerial = deviceInfo ? deviceInfo->productionNumber : std::string();
        const std::string expectedId = deviceInfo ? deviceInfo->identificationNumber : std::string();
        if (otherDevice.withoutIdentification) {
            LoggerLog::Warn(kTag, "[" + GetPhysicalId() + "]Reply without the device's identification refused. " +
                                      "Address[" + otherDevice.address + "] expected IdentificationNumber[" +
                                      expectedId + "]");
        } else {
            LoggerLog::Warn(kTag, "[" + GetPhysicalId() + "]Reply of another device refused. Address[" +
                                      otherDevice.address + "] ManufactureCode[0x" + otherDevice.makerCode +
                                      "] SerialNumber[" + otherDevice.serialNumber + "] IdentificationNumber[" +
                                      otherDevice.identificationNumber + "] expected SerialNumber[" +
                                      expectedSerial + "] IdentificationNumber[" + expectedId + "]");
        }
    }
    LoggerLog::Debug(kTag, "[" + GetPhysicalId() + "]" + "GetProperty Error   Device : " +
                               std::to_string(deviceInfo ? deviceInfo->eoj : 0));
    // A refused reply ends up here too: an answer from another device counts as no answer from
    // this one.
    errorRate_->CountError();
    deviceError_->RaiseTimeOut(this);
}

// Passes the start of a cycle to the error rate, whose IsAnswered decides whether Execute reads.
void EchonetDeviceController::BeginCycle()
{
    errorRate_->BeginCycle();
}

bool EchonetDeviceController::IsAnswered() const
{
    return errorRate_->IsAnswered();
}

void EchonetDeviceController::WriteErrorRate(const TimeStampPtr& time)
{
    float errorRate = 0.0f;
    float systemErrorRate = 0.0f;
    // One locked step, so a count made meanwhile is not lost to both lines.
    errorRate_->GetRatesAndReset(&errorRate, &systemErrorRate);
    ErrorRateLog::WriteErrorRate(GetPhysicalId(), time, errorRate, systemErrorRate);
}

std::shared_ptr<EchonetLite::EchonetDeviceInfo> EchonetDeviceController::GetEchonetDeviceInfo() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return deviceInfo_;
}

// A null argument is ignored, so the last known device info is kept. A read already under way
// finishes with the old one.
void EchonetDeviceController::UpdateEchonetDeviceInfo(std::shared_ptr<EchonetLite::EchonetDeviceInfo> deviceInfo)
{
    if (!deviceInfo) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    deviceInfo_ = std::move(deviceInfo);
}

// Null until Execute has made its first read. Locks mutex_, which is not recursive, so it must not
// be called with that mutex held.
TimeStampPtr EchonetDeviceController::GetAccessTime() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accessTime_;
}

// Set by the first successful read; later failures do not clear it.
bool EchonetDeviceController::HasCommunicated() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return communicated_;
}

std::string EchonetDeviceController::GetPhysicalId() const
{
    return loggingInfo_ ? loggingInfo_->GetPhysicalId() : std::string();
}

int EchonetDeviceController::GetErrorWaitingTime() const
{
    return loggingInfo_ ? loggingInfo_->GetErrorWaitingTime() : 0;
}

// Errors count at all times unless the settings turn the time window on. With it on, the time of
// the last read is tested, not the current time, and a default TimeStamp stands in before the
// first read.
bool EchonetDeviceController::IsErrorEnabled() const
{
    if (!loggingInfo_ || !loggingInfo_->IsEnableErrorTime()) {
        return true;
    }
    const TimeStampPtr accessTime = GetAccessTime();
    return VaildTimeManager::GetInstance()->IsErrorValidTime(accessTime ? *accessTime : TimeStamp());
}

// Adds one reply's numbers to the summary. A property is left out when it is on the ignore list,
// has no measurement id in the definition, or has no convertible value. The rest of the reply
// still goes through.
void EchonetDeviceController::SetSummaryData(const EchonetLite::PropertyInfoList& properties)
{
    if (!properties) {
        LoggerLog::Debug(kTag, "SetSummaryData : There is no argument content");
        return;
    }
    const std::string physicalId = GetPhysicalId();
    // Taken once, so all values of one reply carry the same time.
    const TimeStampPtr accessTime = GetAccessTime();
    for (const auto& property : *properties) {
        if (!property) {
            continue;
        }
        if (loggingInfo_ && loggingInfo_->GetIgnoreMeasurementList().count(property->epc) != 0) {
            continue;
        }
        if (!definition_) {
            // Without a definition no property can get a measurement id, so the loop ends instead
            // of moving on.
            break;
        }
        const std::string itemCode = ReciveMesuarementId(property->epc, definition_->properties);
        if (itemCode.empty()) {
            continue;
        }
        // A property without value bytes (an empty reply to a Get) or with
        // bytes its type cannot hold has no number: summarising 0 would put
        // a value the device never gave into the period.
        double value = 0;
        if (!property->data || property->data->size == 0) {
            LoggerLog::Debug(kTag, "SetSummaryData : physicalId[" + physicalId + "] epc[" + EpcText(property->epc) +
                                       "] has no value; not summarised");
            continue;
        }
        if (!EchonetVariableUtility::ToNumber(property->data, property->type, &value)) {
            LoggerLog::Debug(kTag, "SetSummaryData : physicalId[" + physicalId + "] epc[" + EpcText(property->epc) +
                                       "] type[" + property->type + "] size[" +
                                       std::to_string(property->data->size) + "] cannot be converted; not summarised");
            continue;
        }
        // The check avoids building this long text for every property when debug logging is off.
        if (LoggerLog::IsDebugEnabled()) {
            LoggerLog::Debug(kTag, "SetSummaryData : physicalId[" + physicalId + "] branch_number[" + kBranchNumber +
                                       "] epc[" + EpcText(property->epc) + "] mesuarement_id[" + itemCode + "][" +
                                       Poco::format("%f", value) + "][" + std::to_string(property->scale) + "][" +
                                       property->unit + "]");
        }
        summaryDevice_->AddSummaryData(accessTime, kBranchNumber, itemCode, property->scale, property->unit,
                                       measurementDevice_, loggingInfo_ ? loggingInfo_->GetDeviceId() : 0, value);
    }
}

// Finds the measurement id for a code; an empty string means the property is not measured. A
// matching entry with an empty id is passed over, so a later entry for the same code can still
// supply one.
std::string EchonetDeviceController::ReciveMesuarementId(uint16_t epc,
                                                         const std::shared_ptr<EchonetPropertyList>& definitions)
{
    if (!definitions) {
        LoggerLog::Debug(kTag, "ReciveMesuarementId : There is no argument content");
        return std::string();
    }
    for (const auto& definition : *definitions) {
        if (definition->epc == epc && !definition->measurementId.empty()) {
            return definition->measurementId;
        }
    }
    return std::string();
}

// Drops the success flag of ToNumber, so a result of 0 does not tell a real zero from a failed
// conversion. SetSummaryData calls ToNumber itself because it needs that difference.
double EchonetDeviceController::ConvertValue(const std::shared_ptr<ByteDataHolder>& data, const std::string& type)
{
    double value = 0;
    EchonetVariableUtility::ToNumber(data, type, &value);
    return value;
}

// Picks the properties to log and uses up the once-list as it goes, so calling it twice with the
// same reply can give different results. The returned list is never null, only empty.
EchonetLite::PropertyInfoList EchonetDeviceController::SelectLogProperties(
    const EchonetLite::PropertyInfoList& properties)
{
    auto selected = std::make_shared<std::vector<std::shared_ptr<EchonetLite::EchonetPropertyInfo>>>();
    if (!properties) {
        return selected;
    }
    for (const auto& property : *properties) {
        // Class, maker, serial number and code identify a log row, so a property lacking one of
        // them is not logged.
        if (!property || property->classCode == 0 || property->makerCode.empty() || property->serialNumber.empty() ||
            property->epc == 0) {
            continue;
        }
        // A property the read brought without a value (Get_SNA, a value of
        // the wrong size) leaves the log's row at the value read last, and a
        // once-logged property waits for a read that brings one.
        if (!HasValue(*property)) {
            continue;
        }
        if (Contains(everyLogEpcs_, property->epc)) {
            selected->push_back(property);
        }
        const auto once = std::find(onceLogEpcs_.begin(), onceLogEpcs_.end(), property->epc);
        if (once != onceLogEpcs_.end()) {
            selected->push_back(property);
            // Removing the code is what makes it logged once: the next reply no longer finds it in
            // the list.
            onceLogEpcs_.erase(once);
        }
    }
    return selected;
}

// Writes one row per property, all with the same time text. A failed insert is logged and the loop
// carries on with the next row.
void EchonetDeviceController::WriteDeviceLog(const EchonetLite::PropertyInfoList& properties)
{
    if (!properties) {
        return;
    }
    const TimeStampPtr accessTime = GetAccessTime();
    const std::string time = accessTime ? accessTime->ToCompactString() : TimeStamp().ToCompactString();
    for (const auto& property : *properties) {
        if (!property) {
            continue;
        }
        EchonetDeviceLogData row;
        row.classCode = Poco::format("0x%02x", static_cast<unsigned>(property->classCode));
        row.manufactureCode = "0x" + property->makerCode;
        row.serialNumber = property->serialNumber;
        // Not padded, unlike the class code above: code 5 is stored as 0x5 but class 5 as 0x05.
        // Stored rows have this form, so a lookup by text must use it too.
        row.epc = Poco::format("0x%x", static_cast<unsigned>(property->epc));
        row.value = "0x" + property->valueHex;
        row.time = time;
        if (!EchonetDeviceLogDatabase::GetInstance()->InsertData(row)) {
            LoggerLog::Debug(kTag, "EchonetDeviceLogDatabase : Writing Failed To Database : ClassCode [" +
                                       Poco::format("%f", static_cast<double>(property->classCode)) +
                                       "] ManufacturerCode [" + property->makerCode + "] SerialNumber [" +
                                       property->serialNumber + "]");
        }
    }
}

std::shared_ptr<EchonetLite::EchonetPropertyInfo> EchonetDeviceController::ReceiveErrorPropertyInfo(
    const EchonetLite::PropertyInfoList& properties)
{
    if (!properties) {
        return nullptr;
    }
    for (const auto& property : *properties) {
        if (property && property->epc == kErrorEpc) {
            return property;
        }
    }
    return nullptr;
}

// Turns the error property's bits into raised and recovered errors. Only bits that the definition
// names are handled; the others are skipped whatever their state.
void EchonetDeviceController::CheckError(const std::shared_ptr<EchonetLite::EchonetPropertyInfo>& property)
{
    if (!property) {
        LoggerLog::Debug(kTag, "CheckError : There is no argument content");
        return;
    }
    if (!property->data || property->data->data == nullptr) {
        LoggerLog::Debug(kTag, "CheckError : There is no error epc value");
        return;
    }
    const std::shared_ptr<EchonetPropertyList> definitions = definition_ ? definition_->properties : nullptr;
    VariableList raised;
    // Byte 0 is not an error byte; never read past the bytes received.
    const size_t size = std::min<size_t>(property->size, property->data->size);
    for (size_t i = 1; i < size; ++i) {
        for (int j = 0; j < 8; ++j) {
            // Bits are numbered from 1, starting at the lowest bit of byte 1. Byte 1 bit 0 gives
            // 1, byte 1 bit 7 gives 8, and byte 2 bit 3 gives (2 - 1) * 8 + 3 + 1 = 12.
            const int bit = static_cast<int>((i - 1) * 8) + j + 1;
            const auto information = ReciveErrorInformation(bit, definitions);
            if (!information) {
                continue;
            }
            // The shift binds tighter than the mask, so this tests bit j alone: 0x08 >> 3 & 1 is
            // 1.
            if ((property->data->data[i] >> j & 1) == 0) {
                deviceError_->RecoverError(this, information);
            } else {
                raised.push_back(information);
                deviceError_->RaiseError(this, information);
            }
        }
    }
    // Runs after the loop because it needs the complete list of errors set in this reply.
    deviceError_->RecoverAbsentErrors(this, &raised);
}

// Builds the description of an error from the first definition whose bit number matches, or
// returns null if the bit is not defined. Each call makes a new object, so two results for the
// same bit are different pointers.
std::shared_ptr<Variableinformation> EchonetDeviceController::ReciveErrorInformation(
    int bit, const std::shared_ptr<EchonetPropertyList>& definitions)
{
    if (!definitions) {
        LoggerLog::Debug(kTag, "ReciveErrorInformation : There is no argument content");
        return nullptr;
    }
    for (const auto& definition : *definitions) {
        // The bit number is kept as text, and an empty one marks a property that describes no
        // error. Testing for that first keeps such entries out of the number comparison.
        if (definition->errBit.empty() || StringUtil::ToInt(definition->errBit) != bit) {
            continue;
        }
        auto information = std::make_shared<Variableinformation>(definition->name, definition->unit,
                                                                 definition->scaleFactor, definition->measurementId, 0);
        // Code, level and bit travel as attributes of the Variableinformation, which takes
        // ownership of the map.
        auto attributes = std::make_unique<VariableAttributes>();
        (*attributes)[kEchoDevAttrErrCode] = definition->errCode;
        (*attributes)[kEchoDevAttrErrLevel] = definition->errLevel;
        (*attributes)[kEchoDevAttrErrBit] = definition->errBit;
        information->SetAttributeMap(std::move(attributes));
        return information;
    }
    return nullptr;
}

} // namespace tarn
