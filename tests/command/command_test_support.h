#pragma once

// Helpers of the command tests: request texts, the fields of a reply, an
// application-object stand-in that records what the commands ask of it, and
// the box-tool stand-ins below the test's box root.

#include "command/logger_control_interface.h"
#include "command/receive_request_command.h"
#include "command/receive_request_command_executor.h"
#include "common/box_fixture.h"
#include "common/process_runner.h"
#include "common/xml_node.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace test {

// A `commandRequest` with the id attribute (none when id is null), the
// command text and, when given, the requestData's inner XML.
inline std::string RequestText(const char* id, const std::string& command, const std::string& requestData = "")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<commandRequest";
    if (id != nullptr)
        text += std::string(" id=\"") + id + "\"";
    text += "><command>" + command + "</command>";
    if (!requestData.empty())
        text += "<requestData>" + requestData + "</requestData>";
    return text + "</commandRequest>";
}

// One parameter element.
inline std::string Param(const std::string& x, const std::string& value, const std::string& element = "p")
{
    return "<" + element + " x=\"" + x + "\">" + value + "</" + element + ">";
}

// What a `commandResponse` says. parsed is false when the text is no such
// document; layout names the children in order ("status detail").
struct ReplyFields
{
    bool parsed = false;
    std::string layout;
    std::string id;
    std::string status;
    bool hasDetail = false;
    std::string code;
    std::string message;
    // responseData's records: x and text.
    std::vector<std::pair<std::string, std::string>> records;
};

inline ReplyFields ParseReply(const std::string& text)
{
    ReplyFields fields;
    XmlNodePtr root = XmlNode::ParseText(text, nullptr, false);
    if (!root || root->name != "commandResponse")
        return fields;
    fields.parsed = true;
    fields.id = root->GetAttribute("id");
    for (const auto& child : root->children) {
        fields.layout += (fields.layout.empty() ? "" : " ") + child->name;
        if (child->name == "status") {
            fields.status = child->value;
        } else if (child->name == "detail") {
            fields.hasDetail = true;
            fields.code = child->GetChildValue("code");
            fields.message = child->GetChildValue("message");
        } else if (child->name == "responseData") {
            for (const auto& record : child->children)
                fields.records.emplace_back(record->GetAttribute("x"), record->value);
        }
    }
    return fields;
}

inline std::string Describe(const ReplyFields& f)
{
    std::string text = "id[" + f.id + "] status[" + f.status + "] layout[" + f.layout + "] code[" + f.code +
                       "] message[" + f.message + "] records[";
    for (const auto& record : f.records)
        text += " " + record.first + "=" + record.second;
    return text + " ]";
}

// The XML text of the element at path below the root of the document text
// ("responseData", "requestData/logger"); empty when there is none.
inline std::string SubtreeText(const std::string& documentText, const std::string& path)
{
    XmlNodePtr root = XmlNode::ParseText(documentText, nullptr, false);
    const XmlNode* node = root ? root->GetPath(path) : nullptr;
    return node != nullptr ? node->ToText() : std::string();
}

// Every occurrence of each key replaced by its value.
inline std::string Expand(std::string text, const std::vector<std::pair<std::string, std::string>>& values)
{
    for (const auto& value : values) {
        for (size_t at = text.find(value.first); at != std::string::npos;
             at = text.find(value.first, at + value.second.size()))
            text.replace(at, value.first.size(), value.second);
    }
    return text;
}

// Checks the reply to the request: parsed, the request's id, the status, and
// a detail with code and message exactly when code is not empty.
inline void ExpectReply(const std::string& request, const std::string& replyText, const std::string& status,
                        const std::string& code, const std::string& message)
{
    const ReplyFields reply = ParseReply(replyText);
    ASSERT_TRUE(reply.parsed) << replyText;
    EXPECT_EQ(status, reply.status) << Describe(reply);
    EXPECT_EQ(XmlNode::ParseText(request)->GetAttribute("id"), reply.id);
    EXPECT_EQ(code, reply.code) << Describe(reply);
    EXPECT_EQ(!code.empty(), reply.hasDetail) << Describe(reply);
    EXPECT_EQ(message, reply.message) << Describe(reply);
}

inline std::string ExecuteText(const std::string& requestText)
{
    ReceiveRequestCommandExecutor executor;
    return executor.Execute(requestText);
}

// The application object as the commands see it; records each call.
class RecordingLoggerControl : public LoggerControlInterface
{
public:
    void StartLogging() override { Record("StartLogging"); }
    void StopLogging() override { Record("StopLogging"); }
    void Reboot() override { Record("Reboot"); }
    bool SendApplicationVersion(const std::string& status, const std::string& id, const std::string& detail) override
    {
        Record("SendApplicationVersion(" + status + "," + id + "," + detail + ")");
        return true;
    }
    void RunPostCloudCooperationScript() override { Record("RunPostCloudCooperationScript"); }
    void SetEditing(bool editing) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        editing_ = editing;
    }
    bool IsEditing() const override
    {
        if (onIsEditing)
            onIsEditing();
        std::lock_guard<std::mutex> lock(mutex_);
        return editing_;
    }

    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        editing_ = false;
    }

    // Called on entry to StartLogging, StopLogging and IsEditing when set
    // (probes).
    std::function<void()> onStartLogging;
    std::function<void()> onStopLogging;
    std::function<void()> onIsEditing;

private:
    void Record(const std::string& call)
    {
        if (call == "StartLogging" && onStartLogging)
            onStartLogging();
        if (call == "StopLogging" && onStopLogging)
            onStopLogging();
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    bool editing_ = false;
};

// Installs the control for the test's lifetime.
class ScopedLoggerControl
{
public:
    explicit ScopedLoggerControl(LoggerControlInterface* control) { ReceiveRequestCommand::SetLoggerControl(control); }
    ~ScopedLoggerControl() { ReceiveRequestCommand::SetLoggerControl(nullptr); }
    ScopedLoggerControl(const ScopedLoggerControl&) = delete;
    ScopedLoggerControl& operator=(const ScopedLoggerControl&) = delete;
};

// The test command factory for the test's lifetime.
class ScopedCommandFactory
{
public:
    explicit ScopedCommandFactory(ReceiveRequestCommandExecutor::CommandFactory factory)
    {
        ReceiveRequestCommandExecutor::SetTestCommandFactory(std::move(factory));
    }
    ~ScopedCommandFactory() { ReceiveRequestCommandExecutor::SetTestCommandFactory(nullptr); }
    ScopedCommandFactory(const ScopedCommandFactory&) = delete;
    ScopedCommandFactory& operator=(const ScopedCommandFactory&) = delete;
};

// Places the box-tool stand-ins below the box root with the project's own
// installer, run as a program.
inline void InstallBoxStandIns()
{
    const int rc = ProcessRunner::Run("/bin/sh", {StandInSource("install_standins"), BoxRoot()});
    ASSERT_EQ(0, rc) << "install_standins";
}

} // namespace test
} // namespace tarn
