/*
 * Turns numbered command parameters into a map by walking a key table whose order is the parameter
 * order.
 */
#include "command/device_search_parameters.h"

#include "common/constants.h"

#include <array>

namespace tarn {
namespace {

// In parameter order.
const std::array<const std::string*, 6> kKeys = {&kParamChannelNumber, &kParamRs485Address, &kParamModbusAddress,
                                                 &kParamManufacture,   &kParamModelName,    &kParamModelVersion};

} // namespace

DeviceSearchParameters::Map DeviceSearchParameters::FromCommand(const CommandParameters& parameters, bool keepEmpty)
{
    Map map;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        // Table index 0 is command parameter 1, hence the + 1; reordering kKeys would file texts
        // under the wrong keys.
        const std::string value = parameters.Get(static_cast<int>(i) + 1);
        if (keepEmpty || !value.empty())
            map[*kKeys[i]] = value;
    }
    return map;
}

} // namespace tarn
