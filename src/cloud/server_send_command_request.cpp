/*
 * Carries one request document to the cloud through the messaging library and hands the outcome to
 * a waiting thread through a promise. Execute pauses, writes the document as text, runs
 * initialize, setup, dataSend and destroy in that order, then parses the reply. Success, failure,
 * cancellation and release all end in Fulfil, where the first result wins. The result carries two
 * separate things: a status for how far the exchange got, and the parsed answer of the cloud.
 */
#include "cloud/server_send_command_request.h"

#include "cloudmsg.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_general.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/Thread.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace tarn {

const std::string ServerSendCommandRequest::kTag = "ServerSendCommandRequest";

namespace {

const int kSetupMode = 0;
const int kDataSendKind = 1;

std::atomic<long> g_pauseMs{100};

std::string ConfiguredUrl()
{
    const auto general = SystemSettingXmlManager::GetInstance()->GetGeneral();
    return general ? general->GetServerUrl() : std::string();
}

// destroy follows every successful initialize exactly once, also when a
// step in between raises.
class LibraryUse
{
public:
    LibraryUse() = default;
    ~LibraryUse() { destroy(); }
    LibraryUse(const LibraryUse&) = delete;
    LibraryUse& operator=(const LibraryUse&) = delete;
};

} // namespace

// The URL is read from the settings once, here; a later change of the settings does not reach a
// request already built.
ServerSendCommandRequest::ServerSendCommandRequest(std::unique_ptr<SendRequestCommand> command)
    : command_(std::move(command)), url_(ConfiguredUrl())
{
}

ServerSendCommandRequest::~ServerSendCommandRequest()
{
    // Released unexecuted (never queued, or dropped): no waiter may block.
    if (!fulfilled_) {
        // An exception leaving a destructor would end the process, so a failure to build or set
        // the result is swallowed.
        try {
            Fulfil(std::make_shared<SendRequestResult>(SendRequestResult::kStatusDone));
        } catch (...) {
        }
    }
}

void ServerSendCommandRequest::Execute()
{
    // Poco::Exception derives from std::exception, so its handler has to come first: displayText
    // carries the message, while what() gives only the kind of exception.
    try {
        Exchange();
    } catch (const Poco::Exception& e) {
        Fail(e.displayText());
    } catch (const std::exception& e) {
        Fail(e.what());
    } catch (...) {
        Fail("unknown exception");
    }
}

void ServerSendCommandRequest::Cancel()
{
    LoggerLog::Warn(kTag, "Send request cancelled. [" + url_ + "]");
    Fulfil(std::make_shared<SendRequestResult>(SendRequestResult::kStatusDone));
}

void ServerSendCommandRequest::Exchange()
{
    int status = SendRequestResult::kStatusDone;
    std::string reply;
    Poco::Thread::sleep(g_pauseMs.load());
    // Tested before the command, so a request lacking both gets kStatusDone, not
    // kStatusSendFailed.
    if (url_.empty()) {
        Fulfil(std::make_shared<SendRequestResult>(status));
        return;
    }
    if (!command_) {
        Fail("no request document");
        return;
    }
    // Written before initialize, so a document that cannot be written raises into Execute with no
    // library call made.
    const std::string request = command_->ToString();
    LoggerLog::Debug(kTag, "Send    URL     [" + url_ + "]");
    if (LoggerLog::IsDebugEnabled())
        LoggerLog::Debug(kTag, "Send    Message [" + request + "]");
    std::vector<char> buffer(kReplyBufferSize, '\0');
    if (initialize() != 0) {
        status = SendRequestResult::kStatusInitializeFailed;
    } else {
        // The scope ends before Fulfil, so destroy has run by the time the waiter wakes. A failed
        // initialize never gets here and is not followed by destroy.
        LibraryUse use;
        const int setupResult = setup(kSetupMode);
        if (setupResult != 0) {
            status = SendRequestResult::kStatusSetupFailed;
            LoggerLog::Warn(kTag, "setup failed. [" + std::to_string(setupResult) + "]");
        } else {
            const int sendResult = dataSend(kDataSendKind, url_.c_str(), request.c_str(), buffer.data());
            if (sendResult != 0) {
                status = SendRequestResult::kStatusSendFailed;
                LoggerLog::Warn(kTag, "dataSend failed. [" + std::to_string(sendResult) + "]");
            } else {
                // The library promises a NUL; never read past the buffer if it is missing.
                reply.assign(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
                if (LoggerLog::IsDebugEnabled())
                    LoggerLog::Debug(kTag, "Receive Message [" + reply + "]");
            }
        }
    }
    auto result = std::make_shared<SendRequestResult>(status);
    // Parsed before the promise is set: if parsing raises, the promise is still open and Fail can
    // answer the waiter.
    result->ParseResponse(reply);
    Fulfil(result);
}

void ServerSendCommandRequest::Fail(const std::string& reason)
{
    LoggerLog::Warn(kTag, "Send request failed. [" + reason + "]");
    Fulfil(std::make_shared<SendRequestResult>(SendRequestResult::kStatusSendFailed));
}

void ServerSendCommandRequest::Fulfil(SendRequestResultPtr result)
{
    if (fulfilled_)
        return;
    // Set before set_value, because a second set_value on the same promise would throw; a later
    // Fail or Cancel changes nothing.
    fulfilled_ = true;
    promise_.set_value(std::move(result));
}

void ServerSendCommandRequest::SetUrl(const std::string& url)
{
    url_ = url;
}

const std::string& ServerSendCommandRequest::GetUrl() const
{
    return url_;
}

std::future<SendRequestResultPtr> ServerSendCommandRequest::GetFuture()
{
    // std::promise throws on a second get_future; the flag turns that into a warning, and valid()
    // on the returned future is false.
    if (futureTaken_) {
        LoggerLog::Warn(kTag, "Result future already taken.");
        return std::future<SendRequestResultPtr>();
    }
    futureTaken_ = true;
    return promise_.get_future();
}

std::string ServerSendCommandRequest::GetRequestXml() const
{
    if (!command_)
        return std::string();
    try {
        return command_->ToString();
    } catch (const Poco::Exception& e) {
        LoggerLog::Warn(kTag, "Request document cannot be written. [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Warn(kTag, "Request document cannot be written. [" + std::string(e.what()) + "]");
    }
    return std::string();
}

void ServerSendCommandRequest::SetPauseForTest(long milliseconds)
{
    g_pauseMs.store(milliseconds);
}

} // namespace tarn
