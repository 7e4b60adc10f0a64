#pragma once

#include <string>

namespace tarn {

// The box's time zone, set with its timedatectl tool.
class TimeUtil
{
public:
    virtual ~TimeUtil() = default;

    // Runs "timedatectl set-timezone <zone>", the zone one argument that no
    // shell reads. A zone that is not "/"-separated names of letters, digits,
    // "_", "+" and "-" (none beginning with "-") is refused without running
    // the tool. True when the tool exits with status 0.
    static bool SetTimezone(const std::string& zone);
};

} // namespace tarn
