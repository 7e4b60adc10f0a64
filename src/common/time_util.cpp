/*
 * Sets the system time zone by running timedatectl, after checking the zone's spelling character
 * by character. A refused zone is logged without its text.
 */
#include "common/time_util.h"

#include "common/file_util.h"
#include "common/process_runner.h"
#include "log/logger_log.h"

#include <Poco/Ascii.h>

namespace tarn {
namespace {

const std::string kTag = "TimeUtil";
const std::string kTimedatectl = "/usr/bin/timedatectl";
const std::string kSetTimezone = "set-timezone";

bool IsZoneCharacter(char c)
{
    return Poco::Ascii::isAlphaNumeric(c) || c == '_' || c == '+' || c == '-';
}

bool IsValidZoneName(const std::string& zone)
{
    // True while no character of the current name has been read, which catches a leading, doubled
    // or trailing "/". "Etc/GMT+5" passes; "/UTC", "a//b" and "UTC/" do not.
    bool atNameStart = true;
    for (char c : zone) {
        if (c == '/') {
            if (atNameStart)
                return false;
            atNameStart = true;
            continue;
        }
        // A leading "-" would let the tool read the zone as an option.
        if (!IsZoneCharacter(c) || (atNameStart && c == '-'))
            return false;
        atNameStart = false;
    }
    return !atNameStart;
}

} // namespace

bool TimeUtil::SetTimezone(const std::string& zone)
{
    if (!IsValidZoneName(zone)) {
        LoggerLog::Error(kTag, "Invalid time zone refused.");
        return false;
    }
    return ProcessRunner::RunUntilStop(FileUtil::BoxPath(kTimedatectl), {kSetTimezone, zone}) == 0;
}

} // namespace tarn
