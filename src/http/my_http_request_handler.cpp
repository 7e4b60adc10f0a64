#include "http/my_http_request_handler.h"

#include "cloud/document/command_detail_element.h"
#include "cloud/server_send_command_request_creator.h"
#include "command/failed_request_command.h"
#include "command/logger_control_interface.h"
#include "command/receive_request_command.h"
#include "command/receive_request_command_executor.h"
#include "common/constants.h"
#include "common/string_util.h"
#include "common/xml_name.h"
#include "common/xml_node.h"
#include "config/logger_setting_xml_manager.h"
#include "database/oc_history_database.h"
#include "database/or_history_database.h"
#include "http/buffered_server_request.h"
#include "http/buffered_server_response.h"
#include "http/html_text.h"
#include "http/logger_server.h"
#include "http/show_receive_value.h"
#include "log/error_rate_log.h"
#include "log/log_text.h"
#include "log/logger_log.h"
#include "log/raw_data_log.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <algorithm>
#include <istream>
#include <memory>
#include <vector>

namespace tarn {

const std::string MyHttpRequestHandler::kUnknownRequest = "Unknown Request";
const std::string MyHttpRequestHandler::kSuccess = "SUCCESS";
const std::string MyHttpRequestHandler::kFailure = "FAILURE";
const std::string MyHttpRequestHandler::kLogFlushSuccess = "Log flush success.";
const std::string MyHttpRequestHandler::kDefaultSettingNotFound = "Default SystemSetting.xml not found.";
const std::string MyHttpRequestHandler::kBodyTooLarge = "Request body too large.";
const std::string MyHttpRequestHandler::kBodyIncomplete = "Request body incomplete.";

namespace {

const std::string kGetLog = "/GetLog";
const std::string kChangeLogLevel = "/ChangeLogLevel";
const std::string kResetLogger = "/ResetLogger";
const std::string kGetLoggerSettings = "/GetLoggerSettings";
const std::string kChangeLoggerSetting = "/ChangeLoggerSetting";
const std::string kChangeLoggerSettingPrefix = "/ChangeLoggerSetting/";
const std::string kFlushLog = "/FlushLog";
const std::string kDatabaseSample = "/DatabaseSample";
const std::string kShowReceiveValue = "/ShowReceiveValue";
const std::string kPasswordPrefix = kChangeLoggerSettingPrefix + kLoggerSettingSFTPPass + "/";
const std::string kHtml = "text/html";
const std::string kXml = "text/xml";
const std::string kAllowedMethods = "GET, POST";

// The reply of a failed request that never reached a command.
std::string FailureReply(const std::string& message)
{
    FailedRequestCommand command("0", std::make_shared<CommandDetailElement>(kResultCode400, message));
    SendReplyCommandPtr reply = command.Execute();
    return reply ? reply->ToString() : std::string();
}

} // namespace

void MyHttpRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                         Poco::Net::HTTPServerResponse& response)
{
    const std::string& method = request.getMethod();
    if (method == Poco::Net::HTTPRequest::HTTP_GET) {
        HandleGet(request, response);
    } else if (method == Poco::Net::HTTPRequest::HTTP_POST) {
        HandlePost(request, response);
    } else {
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_METHOD_NOT_ALLOWED);
        response.set("Allow", kAllowedMethods);
        response.setContentLength(0);
        response.send().flush();
    }
}

void MyHttpRequestHandler::HandleGet(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    const std::string& uri = request.getURI();
    if (LoggerLog::IsDebugEnabled()) {
        // The password is never logged.
        const bool password = StringUtil::StartsWith(uri, kPasswordPrefix);
        LoggerLog::Debug(LoggerServer::kTag, "Get request [" + LogText::Cut(password ? kPasswordPrefix : uri) + "]");
    }
    const std::string answer = AnswerGet(uri) + "\n";
    response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType(kHtml);
    response.sendBuffer(answer.data(), answer.size());
}

void MyHttpRequestHandler::HandlePost(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    std::string text;
    const std::string refused = ReadBody(request, text);
    if (!refused.empty()) {
        SendRefusal(response, refused);
        return;
    }
    if (LoggerLog::IsDebugEnabled())
        LoggerLog::Debug(LoggerServer::kTag, "ReceiveRequest [" + LogText::Cut(text) + "]");
    // A command that must wait for its turn may answer later, holding no
    // worker meanwhile, when the server can take the answer later.
    auto* buffered = dynamic_cast<BufferedServerResponse*>(&response);
    ReceiveRequestCommandExecutor::LaterReply later;
    if (buffered != nullptr && buffered->GetLater()) {
        later = [send = buffered->GetLater()](const std::string& reply) {
            send([reply](Poco::Net::HTTPServerResponse& laterResponse) { SendReply(laterResponse, reply); });
        };
    }
    // A command that waited for its turn is not run for a client gone meanwhile.
    const ReceiveRequestCommandExecutor::ClientStays stays =
        buffered != nullptr ? buffered->GetStays() : ReceiveRequestCommandExecutor::ClientStays();
    std::string reply;
    bool now = true;
    {
        ReceiveRequestCommandExecutor executor;
        now = executor.Execute(text, later, stays, reply);
    }
    // A large request's text goes before the answer is written.
    std::string().swap(text);
    if (now)
        SendReply(response, reply);
    else
        buffered->AnswerLater();
}

void MyHttpRequestHandler::SendReply(Poco::Net::HTTPServerResponse& response, const std::string& reply)
{
    response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType(kXml);
    response.sendBuffer(reply.data(), reply.size());
    if (LoggerLog::IsDebugEnabled())
        LoggerLog::Debug(LoggerServer::kTag, "Responce [" + LogText::Cut(reply) + "]");
}

void MyHttpRequestHandler::SendRefusal(Poco::Net::HTTPServerResponse& response, const std::string& message)
{
    LoggerLog::Warn(LoggerServer::kTag, message);
    const std::string reply = FailureReply(message);
    response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType(kXml);
    // What is left of the body is never read, so the connection cannot go on.
    response.setKeepAlive(false);
    response.sendBuffer(reply.data(), reply.size());
}

std::string MyHttpRequestHandler::ReadBody(Poco::Net::HTTPServerRequest& request, std::string& text)
{
    // The local server's requests arrive whole and framed once: the body is
    // taken over instead of copied, which would hold a large one twice.
    if (auto* buffered = dynamic_cast<BufferedServerRequest*>(&request)) {
        text = buffered->TakeBody();
        return CutAtNul(text);
    }
    std::istream& in = request.stream();
    if (request.hasContentLength()) {
        const Poco::Int64 length = request.getContentLength64();
        if (length < 0 || static_cast<Poco::UInt64>(length) > kMaxBodySize)
            return kBodyTooLarge;
        text.assign(static_cast<std::size_t>(length), '\0');
        in.read(&text[0], static_cast<std::streamsize>(text.size()));
        // A body that ends short was cut off: running what arrived could run
        // a command that the client sends again.
        if (in.gcount() != static_cast<std::streamsize>(text.size()))
            return kBodyIncomplete;
    } else {
        // Chunked, or up to the end of the connection: read within the cap.
        std::vector<char> block(64 * 1024);
        while (in) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            const std::size_t got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
            if (text.size() + got > kMaxBodySize)
                return kBodyTooLarge;
            text.append(block.data(), got);
        }
        // The stream failed (not just ended): the chunks stopped part way.
        if (in.bad())
            return kBodyIncomplete;
    }
    return CutAtNul(text);
}

std::string MyHttpRequestHandler::CutAtNul(std::string& text)
{
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return std::string();
}

std::string MyHttpRequestHandler::AnswerGet(const std::string& uri)
{
    if (uri == kGetLog)
        return kSuccess;
    if (uri == kChangeLogLevel)
        return kUnknownRequest;
    if (StringUtil::StartsWith(uri, kChangeLogLevel))
        return ChangeLogLevel(uri);
    if (uri == kResetLogger)
        return ResetLogger();
    if (uri == kGetLoggerSettings)
        return GetLoggerSettings();
    if (StringUtil::StartsWith(uri, kChangeLoggerSetting))
        return ChangeLoggerSetting(uri);
    if (uri == kFlushLog) {
        ErrorRateLog::Flush();
        RawDataLog::Flush();
        LoggerLog::FlushLogs();
        return kLogFlushSuccess;
    }
    if (uri == kDatabaseSample)
        return kUnknownRequest;
    if (uri == kShowReceiveValue)
        return ShowReceiveValue().GetHtml();
    return kUnknownRequest;
}

std::string MyHttpRequestHandler::ChangeLogLevel(const std::string& path)
{
    // The last character when it is a digit, else the whole path (which
    // never converts).
    const std::string digit =
        (!path.empty() && path.back() >= '0' && path.back() <= '9') ? path.substr(path.size() - 1) : path;
    int error = 0;
    const int level = StringUtil::ToInt(digit, &error);
    if (error != 0 || level < 0 || level > 4)
        return kFailure;
    LoggerLog::SetLogLevel(level);
    LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingLogLevel, digit);
    return kSuccess;
}

std::string MyHttpRequestHandler::ChangeLoggerSetting(const std::string& path)
{
    if (!StringUtil::StartsWith(path, kChangeLoggerSettingPrefix))
        return kFailure;
    const std::string rest = path.substr(kChangeLoggerSettingPrefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return kFailure;
    const std::string key = rest.substr(0, slash);
    const std::string value = rest.substr(slash + 1);
    // Any key is taken, one of ours or not, and any value without a range
    // check (the load check and the getters keep their own defaults). Never
    // a key that names a program or a box file, and nothing the settings
    // file could not hold: one such entry would break every later save.
    if (IsProtectedSetting(key) || !XmlName::IsLocalName(key) || !XmlName::IsText(value))
        return kFailure;
    return LoggerSettingXmlManager::GetInstance()->SetValue(key, value) ? kSuccess : kFailure;
}

bool MyHttpRequestHandler::IsProtectedSetting(const std::string& key)
{
    static const std::vector<std::string> keys = {
        kLoggerSettingSFTPOperationScriptPath,      kLoggerSettingPostCloudCooperationScriptPath,
        kLoggerSettingComSocketPath,                kLoggerSettingPackageListFilePath,
        kLoggerSettingTarnwickWatchdogFilePath,     kLoggerSettingTarnwickComWatchdogFilePath,
        kLoggerSettingFirstLoadSystemSettingXmlPath, kLoggerSettingLoggerBootStatusFilePath,
        kLoggerSettingIsUpdateFailedFilePath,
    };
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string MyHttpRequestHandler::GetLoggerSettings()
{
    std::string html = "<!DOCTYPE html>"
                       "<title>LoggerSetting</title>"
                       "<table border=\"1\" cellspacing=\"0\" cellpadding=\"5\">";
    for (const auto& entry : LoggerSettingXmlManager::GetInstance()->GetDisplayEntries()) {
        // The mask stands for the password whatever it is, empty included.
        const std::string& value =
            entry.first == kLoggerSettingSFTPPass ? LoggerSettingXmlManager::kMaskedValue : entry.second;
        html += "<tr>";
        HtmlText::AppendCell(html, entry.first);
        HtmlText::AppendCell(html, value);
        html += "</tr>";
    }
    html += "</table>";
    return html;
}

std::string MyHttpRequestHandler::ResetLogger()
{
    // The histories belong to the settings that were in force. They are
    // cleared once the defaults are saved and logging on the old settings
    // has stopped, and before it starts on the defaults: a row of the old
    // logging cannot come after the clearing, and none of the new logging
    // is cleared. The command stops logging only after the save.
    class ClearingControl : public LoggerControlInterface
    {
    public:
        explicit ClearingControl(LoggerControlInterface& inner) : inner_(inner) {}
        void StartLogging() override
        {
            if (stopped_ && !cleared_) {
                cleared_ = true;
                if (!OCHistoryDatabase::GetInstance()->DeleteAllOCHistory())
                    LoggerLog::Debug(LoggerServer::kTag, "Delete Output Conytol History failed.");
                if (!ORHistoryDatabase::GetInstance()->DeleteAllORHistory())
                    LoggerLog::Debug(LoggerServer::kTag, "Delete OVGR,UPR,RPR History failed.");
            }
            inner_.StartLogging();
        }
        void StopLogging() override
        {
            inner_.StopLogging();
            stopped_ = true;
        }
        void Reboot() override { inner_.Reboot(); }
        void SetEditing(bool editing) override { inner_.SetEditing(editing); }
        bool IsEditing() const override { return inner_.IsEditing(); }
        bool SendApplicationVersion(const std::string& status, const std::string& id,
                                    const std::string& detail) override
        {
            return inner_.SendApplicationVersion(status, id, detail);
        }
        void RunPostCloudCooperationScript() override { inner_.RunPostCloudCooperationScript(); }

    private:
        LoggerControlInterface& inner_;
        bool stopped_ = false;
        bool cleared_ = false;
    };

    ServerSendCommandRequest::Ptr request = ServerSendCommandRequestCreator::CreateSettingEditEndForLogger();
    if (request.isNull())
        return kDefaultSettingNotFound;
    const std::string text = request->GetRequestXml();
    // Run here, never sent to the cloud itself.
    request.reset();
    LoggerControlInterface* installed = ReceiveRequestCommand::GetLoggerControl();
    std::unique_ptr<ClearingControl> control;
    if (installed != nullptr)
        control = std::make_unique<ClearingControl>(*installed);
    // Without an installed control the command fails as it would anyway.
    ReceiveRequestCommand::ThreadControlScope scope(control.get());
    ReceiveRequestCommandExecutor executor;
    // Never refused for the commands waiting on the command lock.
    return executor.ExecuteAsLifecycle(text, kResetLogger);
}

} // namespace tarn
