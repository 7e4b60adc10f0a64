/*
 * Turns a status log row into the cloud's record or a line of text; both conversions read the row
 * without changing it.
 */
#include "database/status_log_data.h"

#include "common/constants.h"
#include "common/time_stamp.h"

namespace tarn {

ErrorRecordElementPtr StatusLogData::ToErrorRecordElement(int x) const
{
    TimeStampPtr t = TimeStamp::TryParseDateTimeString(time);
    if (!t)
        return nullptr;
    // The error detail and the sent flag do not go into the record, so a caller that needs them
    // must keep the row.
    return std::make_shared<ErrorRecordElement>(physicalId, errorLevel, errorCode, std::move(t), deviceName,
                                                deviceNumber, x);
}

std::string StatusLogData::ToString() const
{
    return "StatusLogData [" + kColStatusTime + "=" + time + ", " + kColStatusErrorLevel + "=" + errorLevel + ", " +
           kColStatusPhysicalId + "=" + physicalId + ", " + kColStatusErrorCode + "=" + errorCode + ", " +
           kColStatusErrorDetail + "=" + errorDetail + ", " + kColStatusDeviceName + "=" + deviceName + ", " +
           kColStatusDeviceNumber + "=" + deviceNumber + "]<br/>";
}

} // namespace tarn
