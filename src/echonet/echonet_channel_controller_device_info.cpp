// The step after a complete discovery run: the plant's PV start-up date and
// the production numbers of its hybrid power conditioner and storage
// battery, asked of the devices this controller logs.

#include "echonet/echonet_channel_controller.h"

#include <vector>

#include "common/constants.h"
#include "common/device_utility.h"
#include "common/hex_util.h"
#include "common/time_stamp.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_device_list.h"
#include "config/xml_data_general.h"

namespace tarn {

namespace {

const std::string kEpcInterconnection = "0xD0";
const std::string kEpcCombination = "0xDB";
const std::string kEpcProductionNumber = "0x8D";
const std::string kEpcProductCode = "0x8C";
// Answers of 0xD0 and 0xDB for a system that runs with the grid.
const std::string kInterconnected[] = {"0x00", "0x02"};
const std::string kDateFormat = "%Y-%m-%d";
const std::string kHexPrefix = "0x";
// Two six-character numbers follow "0x": the PCS's, then the battery's.
constexpr size_t kSerialDigits = 12;
constexpr size_t kRevisionDigits = 2;
const std::string kRevisions[] = {"A", "B"};

// The text of the hex digits' bytes, up to the first zero byte; empty when
// they are no hex.
std::string HexToText(const std::string& hex)
{
    std::vector<unsigned char> bytes(HexUtil::GetByteLength(hex));
    if (bytes.empty() || HexUtil::HexToBytes(hex, bytes.data(), bytes.size()) != 0) {
        return std::string();
    }
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte == 0) {
            break;
        }
        text += static_cast<char>(byte);
    }
    return text;
}

bool IsInterconnected(const std::string& answer)
{
    for (const std::string& value : kInterconnected) {
        if (answer == value) {
            return true;
        }
    }
    return false;
}

template <typename List>
std::vector<std::string> SerialsOf(const std::shared_ptr<List>& list)
{
    std::vector<std::string> serials;
    if (list) {
        for (const auto& entry : list->GetList()) {
            if (entry) {
                serials.push_back(entry->GetSerialNumber());
            }
        }
    }
    return serials;
}

} // namespace

std::string EchonetChannelController::ReadPlantDevice(const std::string& classCode, const std::string& serial,
                                                      const std::string& epc)
{
    // Through this controller, not the logging manager: a stop of logging
    // waits for this run while holding the manager.
    return ReadEchonetDevice({{kParamClassCode, classCode},
                              {kParamMakerCode, kEchonetManufacturerCode},
                              {kParamSerial, serial},
                              {kParamEPC, epc}});
}

void EchonetChannelController::UpdatePlantDeviceInfo()
{
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    const auto deviceList = settings->GetDeviceList();
    if (!deviceList) {
        return;
    }
    const std::vector<std::string> solars = SerialsOf(deviceList->GetHouseHoldSolarPowerGenerationDeviceList());
    const std::vector<std::string> batteries = SerialsOf(deviceList->GetStorageBatteryDeviceList());

    const auto general = settings->GetGeneral();
    if (general && general->GetPvStartupDate().empty()) {
        bool interconnected = false;
        for (const std::string& serial : solars) {
            if (IsStopping()) {
                return;
            }
            if (IsInterconnected(ReadPlantDevice(kEchonetClassHouseholdSolar, serial, kEpcInterconnection))) {
                interconnected = true;
                break;
            }
        }
        for (size_t i = 0; !interconnected && i < batteries.size(); ++i) {
            if (IsStopping()) {
                return;
            }
            interconnected =
                IsInterconnected(ReadPlantDevice(kEchonetClassStorageBattery, batteries[i], kEpcCombination));
        }
        if (interconnected) {
            settings->SetPvStartupDate(TimeStamp::FormatLocal(*TimeStamp::Now(), kDateFormat));
        }
    }

    if (solars.empty() && batteries.empty()) {
        return;
    }
    const std::string boardCode = DeviceUtility::GetSubstrateCode();
    std::string pcsSerial;
    std::string batterySerial;
    std::string revision;
    bool serialsTaken = false;
    // The production number: "0x", then the 24 digits of two numbers.
    auto takeSerials = [&](const std::string& answer) {
        if (answer.size() < kHexPrefix.size() + 2 * kSerialDigits) {
            return false;
        }
        pcsSerial = HexToText(answer.substr(kHexPrefix.size(), kSerialDigits));
        batterySerial = HexToText(answer.substr(kHexPrefix.size() + kSerialDigits, kSerialDigits));
        return true;
    };
    if (!batteries.empty()) {
        if (IsStopping()) {
            return;
        }
        serialsTaken = takeSerials(ReadPlantDevice(kEchonetClassStorageBattery, batteries.front(), kEpcProductionNumber));
        if (IsStopping()) {
            return;
        }
        const std::string code = ReadPlantDevice(kEchonetClassStorageBattery, batteries.front(), kEpcProductCode);
        if (code.size() > kHexPrefix.size()) {
            revision = HexToText(code.substr(kHexPrefix.size(), kRevisionDigits));
            if (revision != kRevisions[0] && revision != kRevisions[1]) {
                revision.clear();
            }
        }
    }
    if (!solars.empty() && !serialsTaken) {
        if (IsStopping()) {
            return;
        }
        takeSerials(ReadPlantDevice(kEchonetClassHouseholdSolar, solars.front(), kEpcProductionNumber));
    }
    if (IsStopping()) {
        return;
    }
    settings->SetEchonetDeviceInfo(pcsSerial, batterySerial, boardCode, revision);
}

} // namespace tarn
