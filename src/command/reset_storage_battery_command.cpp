/*
 * Turns the settings into a complete list of writes first, then sends them one by one through the
 * logging manager. The outcomes are folded into one flag, and that flag alone picks the reply, so
 * the sender does not learn which device failed.
 */
#include "command/reset_storage_battery_command.h"

#include "acquisition/logging_manager.h"
#include "command/echonet_access_parameters.h"
#include "common/constants.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_device_list.h"
#include "config/xml_data_house_hold_solar_power_generation_list.h"

#include <vector>

namespace tarn {
namespace {

const std::string kResetEpc = "0xF1";
const std::string kResetValue = "0xFF";
const std::string kResetFailed = "蓄電池リセットにてEPC書き込みに失敗しました。";

// One write per household solar device, in settings order; empty when the
// settings give none.
std::vector<EchonetAccessParameters::Map> ResetWrites()
{
    std::vector<EchonetAccessParameters::Map> writes;
    const auto devices = SystemSettingXmlManager::GetInstance()->GetDeviceList();
    const auto solar = devices ? devices->GetHouseHoldSolarPowerGenerationDeviceList() : nullptr;
    // A missing device list and a missing solar list both end here as an empty result, which
    // Execute answers as a failure.
    if (!solar)
        return writes;
    for (const auto& device : solar->GetList()) {
        // A null entry is skipped and does not count as a failed write: three entries with one
        // null give two writes, and success if both work.
        if (!device)
            continue;
        writes.push_back({{kParamClassCode, kEchonetClassHouseholdSolar},
                          {kParamMakerCode, kEchonetManufacturerCode},
                          {kParamSerial, device->GetSerialNumber()},
                          {kParamEPC, kResetEpc},
                          {kParamWriteData, kResetValue}});
    }
    return writes;
}

} // namespace

SendReplyCommandPtr ResetStorageBatteryCommand::Execute()
{
    const auto writes = ResetWrites();
    // Starts false for an empty list, since the loop would then never run to clear it.
    bool done = !writes.empty();
    for (const auto& write : writes) {
        if (!LoggingManager::GetInstance()->WriteEchonetDevice(write))
            done = false;
    }
    if (!done)
        return CreateFailureReply(kResultCode500, kResetFailed);
    return CreateSuccessReply();
}

} // namespace tarn
