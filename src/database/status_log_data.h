#pragma once

#include "cloud/document/error_record_element.h"

#include <memory>
#include <string>
#include <vector>

namespace tarn {

// One row of the status log. A NULL column reads back as an empty text (and
// a NULL sent as false).
struct StatusLogData
{
    std::string time; // "%Y-%m-%d %H:%M:%S" UTC
    std::string errorLevel;
    std::string physicalId;
    std::string errorCode;
    std::string errorDetail;
    bool sent = false;
    std::string deviceName;
    std::string deviceNumber;

    // The cloud record of the row, numbered x. Empty when the time does not
    // parse (the store's reads never hand out such a row).
    ErrorRecordElementPtr ToErrorRecordElement(int x) const;
    // "StatusLogData [time=..., ..., deviceNumber=...]<br/>"; the sent flag is
    // not written.
    std::string ToString() const;
};

using StatusLogDataPtr = std::shared_ptr<StatusLogData>;
using StatusLogDataList = std::vector<StatusLogDataPtr>;

} // namespace tarn
