/*
 * Pairs command parameters with keys by their position in one table, which the completeness check
 * walks again.
 */
#include "command/echonet_access_parameters.h"

#include "common/constants.h"

#include <array>

namespace tarn {
namespace {

// In parameter order.
const std::array<const std::string*, EchonetAccessParameters::kWriteCount> kKeys = {
    &kParamClassCode, &kParamMakerCode, &kParamSerial, &kParamEPC, &kParamWriteData};

} // namespace

EchonetAccessParameters::Map EchonetAccessParameters::FromCommand(const CommandParameters& parameters, int count)
{
    Map map;
    // The loop covers the whole table whatever count is: with count 4, "WriteData" is still added,
    // as empty text.
    for (int i = 0; i < kWriteCount; ++i)
        map[*kKeys[i]] = i < count ? parameters.Get(i + 1) : std::string();
    return map;
}

bool EchonetAccessParameters::AllGiven(const Map& map, int count)
{
    // The second bound keeps a count above 5 inside the table; a count of 0 gives true.
    for (int i = 0; i < count && i < kWriteCount; ++i) {
        const auto found = map.find(*kKeys[i]);
        if (found == map.end() || found->second.empty())
            return false;
    }
    return true;
}

} // namespace tarn
