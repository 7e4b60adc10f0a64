#include "command/receive_request_command_executor.h"

#include "cloud/document/command_detail_element.h"
#include "cloud/document/command_document.h"
#include "command/add_device_request_command.h"
#include "command/delete_device_config_command.h"
#include "command/device_change_request_command.h"
#include "command/device_com_confirm_request_command.h"
#include "command/failed_request_command.h"
#include "command/get_device_communication_state_command.h"
#include "command/get_device_config_command.h"
#include "command/get_device_config_list_command.h"
#include "command/get_device_connection_info_request_command.h"
#include "command/get_device_serial_request_command.h"
#include "command/get_edit_state_request_command.h"
#include "command/get_latest_measurement_data.h"
#include "command/get_logger_state_request_command.h"
#include "command/get_measurement_data_command.h"
#include "command/logging_start_request_command.h"
#include "command/logging_stop_request_command.h"
#include "command/network_reset_request_command.h"
#include "command/read_from_echonet_device_command.h"
#include "command/reset_storage_battery_command.h"
#include "command/restart_pcs_request_command.h"
#include "command/restart_request_command.h"
#include "command/restore_config_request_command.h"
#include "command/save_file_request_command.h"
#include "command/send_config_request_command.h"
#include "command/send_device_command.h"
#include "command/set_date_request_command.h"
#include "command/setting_edit_end_request_command.h"
#include "command/setting_edit_start_request_command.h"
#include "command/update_apk_request_command.h"
#include "command/update_logger_request_command.h"
#include "command/upload_file_request_command.h"
#include "command/upload_normal_log_request_command.h"
#include "command/write_to_echonet_device_command.h"
#include "common/constants.h"
#include "common/xml_node.h"
#include "log/log_text.h"
#include "log/logger_log.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>
#include <Poco/XML/XMLException.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarn {

const std::string ReceiveRequestCommandExecutor::kTag = "ReceiveRequestCommandExecutor";

namespace {

using Create = ReceiveRequestCommandPtr (*)(const std::string& id, const std::string& name,
                                            const Poco::XML::Node* requestData);

template <typename Command>
ReceiveRequestCommandPtr Make(const std::string& id, const std::string& name, const Poco::XML::Node* requestData)
{
    return std::make_shared<Command>(id, name, requestData);
}

// How a command waits for others: read-only commands run alongside every
// other; the file transfers run one at a time, refused while another runs,
// and outside the command lock, so a transfer that hangs until its time
// limit holds up no other command; the reboot runs at once, beside every
// other, so that nothing a client sends keeps the box from rebooting; the
// other lifecycle commands (logging start and stop, PCS restart, box
// scripts, the clock) run one at a time under a lock of their own with a
// waiting bound of their own; the rest run one at a time under the command
// lock.
enum class Lane { ReadOnly, Transfer, Reboot, Lifecycle, Alone };

struct Entry
{
    std::string name;
    // Null while the command is not built yet: the name is not found.
    Create create;
    Lane lane;
};

constexpr Lane kReadOnly = Lane::ReadOnly;
constexpr Lane kTransfer = Lane::Transfer;
constexpr Lane kReboot = Lane::Reboot;
constexpr Lane kLifecycle = Lane::Lifecycle;
constexpr Lane kAlone = Lane::Alone;

// The dispatch table, compared entry by entry in this order. The resend
// start changes nothing the other commands use.
const std::vector<Entry>& Table()
{
    static const std::vector<Entry> table = {
        {kCommandRestart, &Make<RestartRequestCommand>, kReboot},
        {kCommandRestartPcs, &Make<RestartPcsRequestCommand>, kLifecycle},
        {kCommandSendConfig, &Make<SendConfigRequestCommand>, kReadOnly},
        {kCommandGetMeasurementData, &Make<GetMeasurementDataCommand>, kReadOnly},
        {kCommandGetLatestMeasurementData, &Make<GetLatestMeasurementData>, kReadOnly},
        {kCommandSendDeviceCommand, &Make<SendDeviceCommand>, kAlone},
        {kCommandUpdateLogger, &Make<UpdateLoggerRequestCommand>, kLifecycle},
        {kCommandSaveFile, &Make<SaveFileRequestCommand>, kTransfer},
        {kCommandUploadFile, &Make<UploadFileRequestCommand>, kTransfer},
        {kCommandUploadNormalLog, &Make<UploadNormalLogRequestCommand>, kTransfer},
        {kCommandNetworkReset, &Make<NetworkResetRequestCommand>, kLifecycle},
        {kCommandLoggingStartForLogger, &Make<LoggingStartRequestCommand>, kLifecycle},
        {kCommandLoggingStopForLogger, &Make<LoggingStopRequestCommand>, kLifecycle},
        {kCommandUpdateApkForLogger, &Make<UpdateApkRequestCommand>, kLifecycle},
        {kCommandSettingEditStartForLogger, &Make<SettingEditStartRequestCommand>, kAlone},
        {kCommandSettingEditEndForLogger, &Make<SettingEditEndRequestCommand>, kAlone},
        {kCommandDeviceComConfirmForLogger, &Make<DeviceComConfirmRequestCommand>, kAlone},
        {kCommandSetDateForLogger, &Make<SetDateRequestCommand>, kLifecycle},
        {kCommandSendConfigReadForLogger, &Make<SendConfigRequestCommand>, kReadOnly},
        {kCommandDeviceChangeForLogger, &Make<DeviceChangeRequestCommand>, kAlone},
        {kCommandAddDeviceForLogger, &Make<AddDeviceRequestCommand>, kAlone},
        {kCommandUpdateDeviceForLogger, &Make<AddDeviceRequestCommand>, kAlone},
        {kCommandRestoreConfigForLogger, &Make<RestoreConfigRequestCommand>, kAlone},
        {kCommandGetLoggerStateForLogger, &Make<GetLoggerStateRequestCommand>, kReadOnly},
        {kCommandGetEditStateForLogger, &Make<GetEditStateRequestCommand>, kReadOnly},
        {kCommandGetDeviceSerialForLogger, &Make<GetDeviceSerialRequestCommand>, kAlone},
        {kCommandGetDeviceConnectionInfoForLogger, &Make<GetDeviceConnectionInfoRequestCommand>, kAlone},
        {kCommandGetDeviceConfigListForLogger, &Make<GetDeviceConfigListCommand>, kReadOnly},
        {kCommandGetDeviceConfigForLogger, &Make<GetDeviceConfigCommand>, kReadOnly},
        {kCommandDeleteDeviceConfigForLogger, &Make<DeleteDeviceConfigCommand>, kAlone},
        {kCommandGetDeviceCommunicationState, &Make<GetDeviceCommunicationStateCommand>, kReadOnly},
        {kCommandWriteToEchonetDevice, &Make<WriteToEchonetDeviceCommand>, kAlone},
        {kCommandReadFromEchonetDevice, &Make<ReadFromEchonetDeviceCommand>, kAlone},
        {kCommandResetStorageBattery, &Make<ResetStorageBatteryCommand>, kAlone},
    };
    return table;
}

const Entry* Find(const std::string& name)
{
    for (const Entry& entry : Table()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// The services that commands change hold no lock of their own.
std::mutex g_commandMutex;
// Each waiter holds one of the HTTP server's 16 workers: beyond these many
// the next is refused at once, so the pages and the read-only commands
// always find a worker, with both lanes full and a transfer running.
constexpr int kMaxCommandWaiters = 8;
constexpr int kMaxLifecycleWaiters = 4;
std::atomic<int> g_commandWaiters{0};
std::atomic<int> g_lifecycleWaiters{0};
std::mutex g_transferMutex;
std::mutex g_lifecycleMutex;

// Logging's start and stop and the PCS restart (which also reboots the box)
// have no failure answer: refusing one would refuse what must happen.
bool IsNeverRefused(const std::string& name)
{
    return name == kCommandLoggingStartForLogger || name == kCommandLoggingStopForLogger ||
           name == kCommandRestartPcs;
}

// What a lifecycle request that waits for its lane answered, for the equal
// requests that came while it waited: they take its result instead of
// running once more, and so add no wait of their own to the lane.
struct Outcome
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool success = false;
    std::string code;
    std::string message;
    // The joiners that wait holding no thread, told once it is finished.
    std::vector<std::function<void(const Outcome&)>> listeners;
    // Whether the client of each joiner stays, asked at the turn.
    std::vector<ReceiveRequestCommandExecutor::ClientStays> joiners;
};

bool Stays(const ReceiveRequestCommandExecutor::ClientStays& stays)
{
    return !stays || stays();
}

// The reply of a command not run: nobody waits for it any more.
SendReplyCommandPtr NotRun(const ReceiveRequestCommand& command)
{
    LoggerLog::Info(ReceiveRequestCommandExecutor::kTag, "No client waits for it any more at its turn: not run. command[" +
                                                             LogText::Cut(command.GetName()) + "]");
    return std::make_shared<SendReplyCommand>(MakeCommandResponseDocument(false, command.GetId(), nullptr, nullptr));
}

const std::string kStatusPath = kCloudResponsePath + "/status";
const std::string kCodePath = kCloudResponsePath + "/detail/code";
const std::string kMessagePath = kCloudResponsePath + "/detail/message";

// The requests that take another's result, while they wait for it; those
// of them that hold their thread meanwhile.
std::atomic<int> g_joiners{0};
std::atomic<int> g_syncJoiners{0};
std::mutex g_waitingMutex;
// The requests waiting for the lifecycle lane, by their words.
std::map<std::string, std::shared_ptr<Outcome>> g_waiting;

// The name and the numbered parameters: equal words, equal requests.
std::string Words(const std::string& name, const Poco::XML::Node* requestData)
{
    const CommandParameters parameters(requestData);
    std::string words = name;
    for (int number = 1; number <= 2; ++number)
        words += '\n' + parameters.Get(number);
    return words;
}

void Publish(Outcome& outcome, const SendReplyCommandPtr& reply)
{
    bool success = false;
    std::string code;
    std::string message;
    std::string text;
    try {
        text = reply ? reply->ToString() : std::string();
    } catch (...) {
        // Answered as the failure it is for the one that ran.
        text.clear();
    }
    if (!text.empty()) {
        Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocumentText(text, nullptr, false);
        if (!document.isNull()) {
            const Poco::XML::Node* status = document->getNodeByPath(kStatusPath);
            const Poco::XML::Node* codeNode = document->getNodeByPath(kCodePath);
            const Poco::XML::Node* messageNode = document->getNodeByPath(kMessagePath);
            success = status != nullptr && status->innerText() == kCloudStatusSuccess;
            code = codeNode != nullptr ? codeNode->innerText() : std::string();
            message = messageNode != nullptr ? messageNode->innerText() : std::string();
        }
    }
    std::vector<std::function<void(const Outcome&)>> listeners;
    {
        std::lock_guard<std::mutex> lock(outcome.mutex);
        outcome.finished = true;
        outcome.success = success;
        outcome.code = code;
        outcome.message = message;
        outcome.done.notify_all();
        listeners.swap(outcome.listeners);
    }
    // Finished: nothing changes it any more.
    for (const auto& listener : listeners)
        listener(outcome);
}

// The result of a finished request, as the reply to an equal one.
SendReplyCommandPtr ReplyOf(const Outcome& outcome, const std::string& id)
{
    std::shared_ptr<CommandDetailElement> detail;
    if (!outcome.code.empty() || !outcome.message.empty())
        detail = std::make_shared<CommandDetailElement>(outcome.code, outcome.message);
    return std::make_shared<SendReplyCommand>(MakeCommandResponseDocument(outcome.success, id, std::move(detail), nullptr));
}

// The result of the equal request, as the reply to the joining one.
SendReplyCommandPtr Joined(Outcome& outcome, const ReceiveRequestCommand& command)
{
    std::unique_lock<std::mutex> lock(outcome.mutex);
    outcome.done.wait(lock, [&outcome] { return outcome.finished; });
    return ReplyOf(outcome, command.GetId());
}

// The text of a reply; the failure text of a reply that cannot be written.
std::string TextOf(const SendReplyCommandPtr& reply, const std::string& id)
{
    try {
        if (reply)
            return reply->ToString();
        return SendReplyCommand(MakeCommandResponseDocument(false, id, nullptr, nullptr)).ToString();
    } catch (...) {
        LoggerLog::Warn(ReceiveRequestCommandExecutor::kTag, "Reply could not be written. id[" + LogText::Cut(id) + "]");
    }
    return std::string();
}

// The requests that wait for the lifecycle lane holding no thread of their
// caller's: one thread runs them one after another, each once the lane is
// free. It is never joined (the queue lives as long as the process), so
// that no stop waits for a job that waits on the cloud.
class LaneJobs
{
public:
    void Add(std::function<void()> job)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!started_) {
            started_ = true;
            std::thread([this] { Run(); }).detach();
        }
        ready_.notify_one();
    }

private:
    void Run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool started_ = false;
};

LaneJobs& Jobs()
{
    // Never destroyed: its thread may still wait on it while the process ends.
    static LaneJobs* const jobs = new LaneJobs();
    return *jobs;
}

// Running now: a request from here on waits for a run of its own.
void StopWaiting(const std::string& words)
{
    std::lock_guard<std::mutex> lock(g_waitingMutex);
    g_waiting.erase(words);
}

// Runs the request that waited for the lane and holds it now, when its
// client or the client of one that joined it stays; its result goes to the
// equal requests that joined it.
SendReplyCommandPtr RunWaited(ReceiveRequestCommand& command, const std::string& words, Outcome& own,
                              const ReceiveRequestCommandExecutor::ClientStays& stays)
{
    StopWaiting(words);
    // None joins from here on. Each is asked: from its answer on, no bound
    // of the server closes its connection.
    std::vector<ReceiveRequestCommandExecutor::ClientStays> joiners;
    {
        std::lock_guard<std::mutex> lock(own.mutex);
        joiners = own.joiners;
    }
    bool wanted = Stays(stays);
    for (const auto& joiner : joiners)
        wanted = Stays(joiner) || wanted;
    if (!wanted) {
        SendReplyCommandPtr reply = NotRun(command);
        Publish(own, reply);
        return reply;
    }
    SendReplyCommandPtr reply;
    try {
        reply = command.Execute();
    } catch (...) {
        Publish(own, nullptr);
        throw;
    }
    Publish(own, reply);
    return reply;
}

// What a queued job holds: the request's document, which its command reads.
struct Job
{
    ReceiveRequestCommandPtr command;
    Poco::AutoPtr<Poco::XML::Document> document;
    std::string words;
    std::shared_ptr<Outcome> own;
    ReceiveRequestCommandExecutor::LaterReply later;
    ReceiveRequestCommandExecutor::ClientStays stays;
};

// The requests waiting as queued jobs and the joiners that hold no thread.
std::atomic<int> g_queued{0};

void RunJob(const std::shared_ptr<Job>& job, std::mutex& laneMutex)
{
    std::string text;
    {
        std::unique_lock<std::mutex> lane(laneMutex);
        g_queued.fetch_sub(1);
        std::string error;
        try {
            text = TextOf(RunWaited(*job->command, job->words, *job->own, job->stays), job->command->GetId());
        } catch (const Poco::Exception& e) {
            error = e.displayText();
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown exception";
        }
        if (!error.empty()) {
            LoggerLog::Warn(ReceiveRequestCommandExecutor::kTag, "Exception [" + LogText::Cut(error) + "]");
            text = TextOf(std::make_shared<SendReplyCommand>(MakeCommandResponseDocument(
                              false, "0", std::make_shared<CommandDetailElement>(kResultCode400, error), nullptr)),
                          "0");
        }
    }
    job->later(text);
}

// Runs a lifecycle request that is never refused: at once when the lane is
// free, otherwise with the result of an equal request already waiting, or
// after waiting itself, beyond the bound if need be. Given a way to answer
// later, a joining request, and one that would wait past the bound, holds
// no thread: it is answered through `later` (and gives null here).
SendReplyCommandPtr RunNeverRefused(const ReceiveRequestCommandPtr& command, const std::string& words,
                                    std::unique_lock<std::mutex>& lane, int bound,
                                    const Poco::AutoPtr<Poco::XML::Document>& document,
                                    const ReceiveRequestCommandExecutor::LaterReply& later,
                                    const ReceiveRequestCommandExecutor::ClientStays& stays, bool& deferred)
{
    if (lane.try_lock())
        return command->Execute();
    std::shared_ptr<Outcome> joined;
    std::shared_ptr<Outcome> own;
    std::shared_ptr<Job> job;
    {
        std::lock_guard<std::mutex> lock(g_waitingMutex);
        const auto found = g_waiting.find(words);
        if (found != g_waiting.end()) {
            joined = found->second;
            g_joiners.fetch_add(1);
            if (!later)
                g_syncJoiners.fetch_add(1);
            std::lock_guard<std::mutex> outcomeLock(joined->mutex);
            joined->joiners.push_back(stays);
            if (later) {
                // Waiting, it is not finished: the listener is called.
                const std::string id = command->GetId();
                joined->listeners.push_back([id, later](const Outcome& outcome) {
                    const std::string text = TextOf(ReplyOf(outcome, id), id);
                    g_joiners.fetch_sub(1);
                    later(text);
                });
            }
        } else {
            own = std::make_shared<Outcome>();
            g_waiting.emplace(words, own);
            // Without a way to answer later it waits, beyond the bound if
            // need be.
            if (g_lifecycleWaiters.fetch_add(1) >= bound && later) {
                g_lifecycleWaiters.fetch_sub(1);
                job = std::make_shared<Job>(Job{command, document, words, own, later, stays});
                g_queued.fetch_add(1);
            }
        }
    }
    if (joined) {
        LoggerLog::Debug(ReceiveRequestCommandExecutor::kTag,
                         "Takes the result of the request waiting. command[" + command->GetName() + "]");
        if (later) {
            deferred = true;
            return nullptr;
        }
        SendReplyCommandPtr reply = Joined(*joined, *command);
        g_syncJoiners.fetch_sub(1);
        g_joiners.fetch_sub(1);
        return reply;
    }
    if (job) {
        LoggerLog::Debug(ReceiveRequestCommandExecutor::kTag,
                         "Waits for the lifecycle lane as a queued job. command[" + command->GetName() + "]");
        std::mutex* laneMutex = lane.mutex();
        Jobs().Add([job, laneMutex] { RunJob(job, *laneMutex); });
        deferred = true;
        return nullptr;
    }
    LoggerLog::Debug(ReceiveRequestCommandExecutor::kTag,
                     "Waits for the lifecycle lane. command[" + command->GetName() + "]");
    lane.lock();
    g_lifecycleWaiters.fetch_sub(1);
    return RunWaited(*command, words, *own, stays);
}

// The lock, waited for (`waited` set) when fewer than the bound wait; false,
// not locked, otherwise.
bool LockOrRefuse(std::unique_lock<std::mutex>& lock, std::atomic<int>& waiters, int bound, bool& waited)
{
    if (lock.try_lock())
        return true;
    if (waiters.fetch_add(1) >= bound) {
        waiters.fetch_sub(1);
        return false;
    }
    waited = true;
    lock.lock();
    waiters.fetch_sub(1);
    return true;
}

// A name not in the table answers "command not found." and takes no lock.
Lane LaneOf(const std::string& name)
{
    const Entry* entry = Find(name);
    return entry != nullptr ? entry->lane : Lane::ReadOnly;
}

std::mutex g_testFactoryMutex;
ReceiveRequestCommandExecutor::CommandFactory g_testFactory;

ReceiveRequestCommandExecutor::CommandFactory TestFactory()
{
    std::lock_guard<std::mutex> lock(g_testFactoryMutex);
    return g_testFactory;
}

} // namespace

ReceiveRequestCommandExecutor::ReceiveRequestCommandExecutor() = default;

ReceiveRequestCommandExecutor::~ReceiveRequestCommandExecutor() = default;

std::string ReceiveRequestCommandExecutor::Execute(const std::string& requestText)
{
    std::string reply;
    Execute(requestText, nullptr, nullptr, reply);
    return reply;
}

bool ReceiveRequestCommandExecutor::Execute(const std::string& requestText, const LaterReply& later,
                                            const ClientStays& stays, std::string& reply)
{
    later_ = later;
    stays_ = stays;
    deferred_ = false;
    std::string error;
    try {
        if (ExecuteRequest(requestText, reply, error))
            return !deferred_;
    } catch (const Poco::XML::XMLException& e) {
        error = e.displayText();
        LoggerLog::Warn(kTag, "XMLException [" + LogText::Cut(error) + "]");
    } catch (const Poco::Exception& e) {
        error = e.displayText();
        LoggerLog::Warn(kTag, "Exception [" + LogText::Cut(error) + "]");
    } catch (const std::exception& e) {
        error = e.what();
        LoggerLog::Warn(kTag, "Exception [" + LogText::Cut(error) + "]");
    } catch (...) {
        error = "unknown exception";
        LoggerLog::Warn(kTag, "Exception [" + LogText::Cut(error) + "]");
    }
    reply = FailureText("0", kResultCode400, error);
    return true;
}

bool ReceiveRequestCommandExecutor::ExecuteRequest(const std::string& requestText, std::string& reply,
                                                   std::string& error)
{
    // DOCTYPEs are refused there, so no entity is expanded or fetched.
    // The document goes when this call ends, on this thread.
    Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocumentText(requestText, &error, true, true);
    if (document.isNull()) {
        LoggerLog::Warn(kTag, "XMLException [" + LogText::Cut(error) + "]");
        return false;
    }
    const Poco::XML::Node* commandNode = document->getNodeByPath(kCommandRequestCommandPath);
    if (commandNode == nullptr)
        return false;
    const auto* root = dynamic_cast<const Poco::XML::Element*>(document->getNodeByPath(kCommandRequestPath));
    // A request without an id is answered with the empty id.
    const std::string id = root != nullptr ? root->getAttribute(kCommandRequestId) : std::string();
    const std::string name = commandNode->innerText();
    const Poco::XML::Node* requestData = document->getNodeByPath(kCommandRequestDataPath);

    ReceiveRequestCommandPtr command = CreateCommand(id, name, requestData);
    SendReplyCommandPtr answer = ExecuteInLane(command, name, document);
    if (deferred_)
        return true;
    if (!answer) {
        LoggerLog::Debug(kTag, "No reply. command[" + LogText::Cut(name) + "]");
        answer = std::make_shared<SendReplyCommand>(MakeCommandResponseDocument(false, id, nullptr, nullptr));
    }
    reply = answer->ToString();
    return true;
}

ReceiveRequestCommandPtr ReceiveRequestCommandExecutor::CreateCommand(const std::string& id, const std::string& name,
                                                                      const Poco::XML::Node* requestData)
{
    if (CommandFactory factory = TestFactory()) {
        if (ReceiveRequestCommandPtr command = factory(id, name, requestData))
            return command;
    }
    const Entry* entry = Find(name);
    if (entry != nullptr && entry->create != nullptr)
        return entry->create(id, name, requestData);
    return std::make_shared<FailedRequestCommand>(id,
                                                  std::make_shared<CommandDetailElement>(kResultCode400, kCommandNotFound));
}

SendReplyCommandPtr ReceiveRequestCommandExecutor::ExecuteInLane(const ReceiveRequestCommandPtr& shared,
                                                                 const std::string& name,
                                                                 const Poco::AutoPtr<Poco::XML::Document>& document)
{
    ReceiveRequestCommand& command = *shared;
    const Poco::XML::Node* requestData = document->getNodeByPath(kCommandRequestDataPath);
    const bool asLifecycle = lifecycle_;
    const std::string& requester = requester_;
    const Lane lane = asLifecycle ? Lane::Lifecycle : LaneOf(name);
    std::unique_lock<std::mutex> transfer(g_transferMutex, std::defer_lock);
    if (lane == Lane::Transfer && !transfer.try_lock()) {
        const CommandParameters parameters(requestData);
        const std::string message = "It is already being sent. [" + LogText::Cut(parameters.Get(1)) + "] [" +
                                    LogText::Cut(parameters.Get(2)) + "]";
        LoggerLog::Warn(kTag, message + " command[" + name + "]");
        return command.CreateFailureReply(kResultCode701, message);
    }
    std::unique_lock<std::mutex> lock(lane == Lane::Lifecycle ? g_lifecycleMutex : g_commandMutex, std::defer_lock);
    if (lane == Lane::Lifecycle && !asLifecycle && IsNeverRefused(name))
        return RunNeverRefused(shared, Words(name, requestData), lock, kMaxLifecycleWaiters, document, later_,
                               stays_, deferred_);
    bool waited = false;
    const bool refused =
        (lane == Lane::Alone && !LockOrRefuse(lock, g_commandWaiters, kMaxCommandWaiters, waited)) ||
        (lane == Lane::Lifecycle && !LockOrRefuse(lock, g_lifecycleWaiters, kMaxLifecycleWaiters, waited));
    if (refused) {
        // The request refused: the page's own name when it runs a command.
        const std::string message = "Too many commands waiting. [" + (asLifecycle && !requester.empty() ? requester : name) + "]";
        LoggerLog::Warn(kTag, message);
        return command.CreateFailureReply(kResultCode401, message);
    }
    if (waited && !Stays(stays_))
        return NotRun(command);
    return command.Execute();
}

bool ReceiveRequestCommandExecutor::RunsAlone(const std::string& name)
{
    return LaneOf(name) == Lane::Alone;
}

bool ReceiveRequestCommandExecutor::IsTransfer(const std::string& name)
{
    return LaneOf(name) == Lane::Transfer;
}

int ReceiveRequestCommandExecutor::LifecycleWaitingForTest()
{
    return g_lifecycleWaiters.load() + g_joiners.load() + g_queued.load();
}

int ReceiveRequestCommandExecutor::LifecycleThreadsWaitingForTest()
{
    return g_lifecycleWaiters.load() + g_syncJoiners.load();
}

int ReceiveRequestCommandExecutor::CommandWaitingForTest()
{
    return g_commandWaiters.load();
}

bool ReceiveRequestCommandExecutor::IsLifecycle(const std::string& name)
{
    return LaneOf(name) == Lane::Lifecycle;
}

std::string ReceiveRequestCommandExecutor::ExecuteAsLifecycle(const std::string& requestText,
                                                              const std::string& requester)
{
    lifecycle_ = true;
    requester_ = requester;
    return Execute(requestText);
}

void ReceiveRequestCommandExecutor::SetTestCommandFactory(CommandFactory factory)
{
    std::lock_guard<std::mutex> lock(g_testFactoryMutex);
    g_testFactory = std::move(factory);
}

std::string ReceiveRequestCommandExecutor::FailureText(const std::string& id, const std::string& code,
                                                       const std::string& message)
{
    try {
        FailedRequestCommand command(id, std::make_shared<CommandDetailElement>(code, message));
        return command.Execute()->ToString();
    } catch (...) {
        // Only fixed names go into this document; reaching here is a library fault.
        LoggerLog::Error(kTag, "Failure reply could not be written.");
    }
    return std::string();
}

} // namespace tarn
