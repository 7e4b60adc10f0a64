/*
 * Gives the commands their shared parts: access to the request's data, the choice of logger
 * control, and the building of replies. A derived Execute reads its input from requestData, acts,
 * often through WithLoggerControl or RunScriptReply, and returns a reply that carries the
 * request's id. The installed control is shared by all threads, while a scoped one is seen by its
 * own thread only.
 */
#include "command/receive_request_command.h"

#include "cloud/document/command_detail_element.h"
#include "cloud/document/command_document.h"
#include "cloud/document/record_data_element.h"
#include "cloud/document/response_data_element.h"
#include "command/box_tool_runner.h"
#include "common/constants.h"
#include "log/log_text.h"
#include "log/logger_log.h"

#include <atomic>

namespace tarn {
namespace {

// Not owned. Atomic because commands on several threads may read it while it is being set.
std::atomic<LoggerControlInterface*> g_loggerControl{nullptr};
thread_local LoggerControlInterface* t_scopedControl = nullptr;

const std::string kNoControl = "logger control not available.";

} // namespace

ReceiveRequestCommand::ReceiveRequestCommand(const std::string& id, const std::string& name,
                                             const Poco::XML::Node* requestData)
    : id_(id), name_(name), requestData_(requestData)
{
}

ReceiveRequestCommand::~ReceiveRequestCommand() = default;

SendReplyCommandPtr ReceiveRequestCommand::Execute()
{
    // The executor turns a null reply into FAILURE with the request's id and no detail.
    return nullptr;
}

SendReplyCommandPtr ReceiveRequestCommand::CreateFailureReply(const std::string& code,
                                                              const std::string& message) const
{
    auto detail = std::make_shared<CommandDetailElement>(code, message);
    return std::make_shared<SendReplyCommand>(MakeCommandResponseDocument(false, id_, detail, nullptr));
}

void ReceiveRequestCommand::SetLoggerControl(LoggerControlInterface* control)
{
    g_loggerControl.store(control);
}

LoggerControlInterface* ReceiveRequestCommand::GetLoggerControl()
{
    // A scope given null hides nothing: the installed control is used, even inside an outer scope
    // that has its own.
    return t_scopedControl != nullptr ? t_scopedControl : g_loggerControl.load();
}

// Keeps the control it replaces. With scope A and then B inside it, B's end brings back A, and A's
// end brings back null, so the installed control counts again.
ReceiveRequestCommand::ThreadControlScope::ThreadControlScope(LoggerControlInterface* control)
    : previous_(t_scopedControl)
{
    t_scopedControl = control;
}

ReceiveRequestCommand::ThreadControlScope::~ThreadControlScope()
{
    // Restores this thread's value, so a scope must end on the thread that made it, and inner
    // scopes before outer ones.
    t_scopedControl = previous_;
}

const Poco::XML::Element* ReceiveRequestCommand::FindRequestChild(const std::string& name) const
{
    if (requestData_ == nullptr)
        return nullptr;
    for (const Poco::XML::Node* child = requestData_->firstChild(); child != nullptr; child = child->nextSibling()) {
        // Text and comments between the elements are passed over, and the type test is what makes
        // the cast below valid. Deeper descendants are not searched.
        if (child->nodeType() == Poco::XML::Node::ELEMENT_NODE && child->nodeName() == name)
            return static_cast<const Poco::XML::Element*>(child);
    }
    return nullptr;
}

SendReplyCommandPtr ReceiveRequestCommand::WarnedFailureReply(const std::string& tag, const std::string& code,
                                                              const std::string& message) const
{
    // Only the log line is cut; the reply carries the whole message.
    LoggerLog::Warn(tag, LogText::Cut(message));
    return CreateFailureReply(code, message);
}

SendReplyCommandPtr ReceiveRequestCommand::CreateBareFailureReply() const
{
    return std::make_shared<SendReplyCommand>(MakeCommandResponseDocument(false, id_, nullptr, nullptr));
}

CommandParameters ReceiveRequestCommand::GetParameters() const
{
    return CommandParameters(requestData_);
}

SendReplyCommandPtr ReceiveRequestCommand::CreateSuccessReply(PVXMLElementPtr responseData) const
{
    return std::make_shared<SendReplyCommand>(MakeCommandResponseDocument(true, id_, nullptr, std::move(responseData)));
}

SendReplyCommandPtr ReceiveRequestCommand::CreateValueReply(const std::string& value) const
{
    auto responseData = std::make_shared<ResponseDataElement>();
    responseData->AddChild(std::make_shared<RecordDataElement>(value, 1));
    return CreateSuccessReply(responseData);
}

SendReplyCommandPtr ReceiveRequestCommand::WithLoggerControl(const std::string& tag, const ControlAction& action) const
{
    // Read once, so the action keeps this control even if another is installed while it runs.
    LoggerControlInterface* control = GetLoggerControl();
    if (control == nullptr) {
        LoggerLog::Error(tag, kNoControl);
        return CreateFailureReply(kResultCode500, kNoControl);
    }
    return action(*control);
}

SendReplyCommandPtr ReceiveRequestCommand::RunScriptReply(const std::string& tag, const std::string& script,
                                                          const std::string& logName) const
{
    const int rc = BoxToolRunner::RunScript(script, {});
    // Logged before the result is judged, so failed runs leave a line too. A result of 2 from
    // "initial_reset.sh" logs "initial_reset.sh result [2]" and answers "execute command error.
    // [2]".
    LoggerLog::Info(tag, logName + " result [" + std::to_string(rc) + "]");
    if (rc != 0)
        return CreateFailureReply(kResultCode500, "execute command error. [" + std::to_string(rc) + "]");
    return CreateSuccessReply();
}

} // namespace tarn
