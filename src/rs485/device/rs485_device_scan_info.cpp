/*
 * Copies what a scan learned about a device and flattens it into a list of strings: a success
 * marker with the device's fields, or a failure marker with a result code.
 */
#include "rs485/device/rs485_device_scan_info.h"

#include "common/constants.h"
#include "device/device_info.h"

namespace tarn {

RS485DeviceScanInfo::RS485DeviceScanInfo(const DeviceInfo* info, int result) : result_(result)
{
    if (info != nullptr) {
        CopyFromDeviceInfo(*info);
    }
}

void RS485DeviceScanInfo::CopyFromDeviceInfo(const DeviceInfo& info)
{
    manufacturer_ = info.GetManufacturer();
    const auto& models = info.GetModels();
    // The first model alone is used; without one the model fields stay untouched.
    if (!models.empty() && models.front()) {
        model_ = models.front()->model;
        modelVersion_ = models.front()->version;
    }
    type_ = info.GetType();
    subType_ = info.GetSubType();
}

void RS485DeviceScanInfo::ToResultList(std::vector<std::string>& list) const
{
    if (result_ != kResultIdentified) {
        list.push_back(kScanFailure);
        list.push_back(std::to_string(result_));
        return;
    }
    if (!AppendSuccessList(list)) {
        list.clear();
        list.push_back(kScanFailure);
        list.push_back(std::to_string(kResultNotIdentified));
    }
}

bool RS485DeviceScanInfo::AppendSuccessList(std::vector<std::string>& list) const
{
    // Version, serial and subtype may be empty and are still listed, so a success adds seven
    // entries in fixed order.
    if (manufacturer_.empty() || model_.empty() || type_.empty()) {
        return false;
    }
    list.insert(list.end(), {kScanSuccess, manufacturer_, model_, modelVersion_, serial_, type_, subType_});
    return true;
}

} // namespace tarn
