#pragma once

#include "cloud/document/pv_xml_element.h"
#include "cloud/send_reply_command.h"
#include "command/command_parameters.h"

#include <Poco/DOM/Element.h>

#include <functional>
#include <memory>
#include <string>

namespace tarn {

class LoggerControlInterface;

// The base of every command: the request's id, the command name and the
// request's requestData element (not owned; valid only while the executor's
// call runs, so a command never keeps it beyond Execute).
class ReceiveRequestCommand
{
public:
    ReceiveRequestCommand(const std::string& id, const std::string& name, const Poco::XML::Node* requestData);
    virtual ~ReceiveRequestCommand();

    ReceiveRequestCommand(const ReceiveRequestCommand&) = delete;
    ReceiveRequestCommand& operator=(const ReceiveRequestCommand&) = delete;

    // The reply; the base gives none.
    virtual SendReplyCommandPtr Execute();

    // FAILURE with the command's id and a detail of code and message.
    SendReplyCommandPtr CreateFailureReply(const std::string& code, const std::string& message) const;

    const std::string& GetId() const { return id_; }
    const std::string& GetName() const { return name_; }

    // The application object, installed at start; null until then.
    static void SetLoggerControl(LoggerControlInterface* control);
    // The control of the commands run on this thread: the one a
    // ThreadControlScope put in place, otherwise the installed one.
    static LoggerControlInterface* GetLoggerControl();

    // While it lives, the commands run on the constructing thread use the
    // given control instead of the installed one; a caller that runs a
    // command itself can so put a step of its own around logging's stop and
    // start. Scopes nest.
    class ThreadControlScope
    {
    public:
        explicit ThreadControlScope(LoggerControlInterface* control);
        ~ThreadControlScope();
        ThreadControlScope(const ThreadControlScope&) = delete;
        ThreadControlScope& operator=(const ThreadControlScope&) = delete;

    private:
        LoggerControlInterface* previous_;
    };

protected:
    const Poco::XML::Node* GetRequestData() const { return requestData_; }
    // The first child element of requestData named exactly so (prefix
    // included); null when there is none or no requestData.
    const Poco::XML::Element* FindRequestChild(const std::string& name) const;
    CommandParameters GetParameters() const;

    // A Warn line of the message under the tag, and FAILURE with code and
    // message.
    SendReplyCommandPtr WarnedFailureReply(const std::string& tag, const std::string& code,
                                           const std::string& message) const;
    // FAILURE with the command's id and neither detail nor responseData.
    SendReplyCommandPtr CreateBareFailureReply() const;
    // SUCCESS with the command's id, no detail and the responseData element
    // when given.
    SendReplyCommandPtr CreateSuccessReply(PVXMLElementPtr responseData = nullptr) const;
    // SUCCESS answering one value: a responseData with one record x "1".
    SendReplyCommandPtr CreateValueReply(const std::string& value) const;
    // The action's reply, given the installed application object; without
    // one, an Error line under the tag and FAILURE "500".
    using ControlAction = std::function<SendReplyCommandPtr(LoggerControlInterface& control)>;
    SendReplyCommandPtr WithLoggerControl(const std::string& tag, const ControlAction& action) const;
    // Runs the box script; logs "<logName> result [rc]" under the tag and
    // answers SUCCESS for rc 0, otherwise FAILURE "500" with rc.
    SendReplyCommandPtr RunScriptReply(const std::string& tag, const std::string& script,
                                       const std::string& logName) const;

private:
    std::string id_;
    std::string name_;
    const Poco::XML::Node* requestData_;
};

using ReceiveRequestCommandPtr = std::shared_ptr<ReceiveRequestCommand>;

} // namespace tarn
