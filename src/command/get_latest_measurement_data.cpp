/*
 * Answers the latest measured values as records, taken from a callback that is installed from
 * outside. The callback is shared by all instances and guarded by a mutex: the setter replaces it,
 * and Execute works on a copy. It has to be installed before the first request, or the command
 * answers a failure.
 */
#include "command/get_latest_measurement_data.h"

#include "cloud/document/record_data_element.h"
#include "cloud/document/response_data_element.h"
#include "common/constants.h"
#include "log/logger_log.h"

#include <cstdio>
#include <mutex>

namespace tarn {
namespace {

const std::string kNoSource = "latest values not available.";

std::mutex g_sourceMutex;
GetLatestMeasurementData::LatestValuesSource g_source;

// Returns a copy so that the callback runs without the mutex held; a slow callback does not block
// the setter, and a replacement meanwhile does not disturb a running request.
GetLatestMeasurementData::LatestValuesSource Source()
{
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    return g_source;
}

// Three decimals, rounded: 12.3456 gives "12.346" and 2.5 gives "2.500". snprintf cuts a longer
// text to the buffer, so a huge value loses digits but cannot overrun.
std::string ValueText(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.3f", value);
    return text;
}

} // namespace

const std::string GetLatestMeasurementData::kTag = "GetLatestMeasurementData";

void GetLatestMeasurementData::SetLatestValuesSource(LatestValuesSource source)
{
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_source = std::move(source);
}

SendReplyCommandPtr GetLatestMeasurementData::Execute()
{
    const LatestValuesSource source = Source();
    if (!source) {
        LoggerLog::Error(kTag, kNoSource);
        return CreateFailureReply(kResultCode500, kNoSource);
    }
    auto responseData = std::make_shared<ResponseDataElement>();
    int x = 0;
    // Both pointers of a row are dereferenced unchecked, so the source must not return rows with a
    // null value or device.
    for (const LatestValue& row : source()) {
        // Time and value of one sample, never of two.
        TimeStampPtr time;
        double value = 0.0;
        row.value->GetSample(time, value);
        // A null time marks a value without a sample: its text and time are sent empty, not as
        // "0.000", and the record is still there. The postfix increment starts the numbering at 0.
        auto record = std::make_shared<RecordDataElement>(time ? ValueText(value) : std::string(), x++);
        record->AddAttribute(kRecordDevice, row.device->GetDeviceName());
        record->AddAttribute(kRecordName, row.value->GetDisplayName());
        record->AddAttribute(kRecordBranch, row.value->GetBranchNumber());
        record->AddAttribute(kRecordTime, time ? time->ToString() : std::string());
        record->AddAttribute(kRecordUnit, row.value->GetUnit());
        responseData->AddChild(record);
    }
    return CreateSuccessReply(responseData);
}

} // namespace tarn
