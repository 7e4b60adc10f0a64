/*
 * Turns the compact time of the request into local time and hands it to the date script. The text
 * is first matched by shape, then rewritten with separators, parsed and formatted again, so the
 * script gets only what the formatter produced. An empty or misshapen text answers 400, a nonzero
 * script result 500.
 */
#include "command/set_date_request_command.h"

#include "command/box_tool_runner.h"
#include "common/constants.h"
#include "common/time_stamp.h"
#include "log/logger_log.h"

#include <Poco/RegularExpression.h>

namespace tarn {

const std::string SetDateRequestCommand::kTag = "SetDateRequestCommand";

namespace {

const std::string kEmptyDate = "Fromat error. date string is empty.";
// Exactly the 14 digits, nothing before or after (not even a new line).
const std::string kCompactDate = "^([0-9]{4})([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2})$";
const std::string kDateTimeLayout = "$1-$2-$3 $4:$5:$6";
const std::string kLocalFormat = "%Y-%m-%d %H:%M:%S";

} // namespace

SendReplyCommandPtr SetDateRequestCommand::Execute()
{
    const std::string date = GetParameters().Get(1);
    if (date.empty()) {
        LoggerLog::Warn(kTag, kEmptyDate);
        return CreateFailureReply(kResultCode400, kEmptyDate);
    }
    // The substitution rewrites its argument in place; working on a copy lets the error reply
    // quote the text as received.
    std::string text = date;
    const Poco::RegularExpression compactDate(kCompactDate, Poco::RegularExpression::RE_DOLLAR_ENDONLY);
    // The count of replacements doubles as the shape check: "20240131093000" gives 1 and becomes
    // "2024-01-31 09:30:00", while 13 digits give 0.
    if (compactDate.subst(text, kDateTimeLayout) == 0)
        return CreateFailureReply(kResultCode400, "Fromat error. date string [" + date + "]");
    // A field out of range raises the parser's error, which the executor
    // answers; no script runs then.
    const TimeStampPtr time = TimeStamp::ParseDateTimeString(text);
    const std::string local = time->FormatLocal(kLocalFormat);
    const int rc = BoxToolRunner::RunScript(kBoxSetDateScript, {local});
    LoggerLog::Debug(kTag, "[" + std::to_string(rc) + "][" + kBoxShell + " " + kBoxSetDateScript + " '" + local + "']");
    if (rc != 0)
        return CreateFailureReply(kResultCode500, "Date change processing failure [" + std::to_string(rc) + "]");
    return CreateSuccessReply();
}

} // namespace tarn
