/*
 * Checks a requested period step by step and then starts a resend of its stored data. The steps
 * run from the request itself to the state of the logger, and each refusal has its own message
 * with both times in it. Nothing is started until the checks before it have passed.
 */
#include "command/get_measurement_data_command.h"

#include "cloud/summary_data_resending_manager.h"
#include "common/constants.h"
#include "common/time_stamp.h"
#include "config/system_setting_xml_manager.h"
#include "database/summary_database.h"

namespace tarn {

const std::string GetMeasurementDataCommand::kTag = "GetMeasurementDataCommand";

SendReplyCommandPtr GetMeasurementDataCommand::Execute()
{
    const CommandParameters parameters = GetParameters();
    const std::string from = parameters.Get(1);
    const std::string to = parameters.Get(2);
    const std::string commonId = parameters.Get(3);
    const std::string times = " [" + from + "] [" + to + "]";

    // Tested before parsing, so a missing time is told apart from a malformed one; the common id
    // is not checked and may be empty.
    if (from.empty() || to.empty())
        return WarnedFailureReply(kTag, kResultCode400, "Parameter error." + times);
    const TimeStampPtr start = TimeStamp::TryParseCompactString(from);
    const TimeStampPtr end = TimeStamp::TryParseCompactString(to);
    // Both pointers are dereferenced in the database query below, so neither may be null past this
    // point.
    if (!start || !end)
        return WarnedFailureReply(kTag, kResultCode400, "Date format error." + times);
    if (SystemSettingXmlManager::GetInstance()->GetCloudState() != SystemSettingXmlManager::kCloudStateReady)
        return WarnedFailureReply(kTag, kResultCode401, "Not a cloud connection state." + times);
    if (!SummaryDatabase::GetInstance()->HasSummaryData(*start, *end))
        return WarnedFailureReply(kTag, kResultCode702, "Data not exist." + times);
    // Start is the last condition because it is the one with an effect; false means that no new
    // resend was begun for this request.
    if (!SummaryDataResendingManager::GetInstance()->Start(start, end, commonId))
        return WarnedFailureReply(kTag, kResultCode701, "It is already being sent." + times);
    // The resend runs on its own thread.
    return CreateSuccessReply();
}

} // namespace tarn
