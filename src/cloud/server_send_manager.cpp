/*
 * Turns each kind of cloud message into a request object, puts it on one shared channel and hands
 * the caller a future for the result. The Send methods build their request through
 * ServerSendCommandRequestCreator and end in Enqueue; when there is nothing to send, NotSent
 * supplies a future that is already finished. Start and Stop act on the summary-log sender and the
 * running flag alone. The channel is started by the constructor and is not touched by them, so
 * requests can be queued before Start and after Stop.
 */
#include "cloud/server_send_manager.h"

#include "app/runtime/channel.h"
#include "app/runtime/singleton.h"
#include "cloud/server_send_command_request_creator.h"
#include "config/system_setting_xml_manager.h"
#include "log/logger_log.h"

#include <utility>

namespace tarn {

const std::string ServerSendManager::kTag = "ServerSendManager";

namespace {

// A result that is no success, ready at once: nothing was sent.
std::future<SendRequestResultPtr> NotSent()
{
    // The promise dies with this function, but the value set below stays in the state it shares
    // with the future. Without a value, get() would throw a broken-promise error instead of
    // returning a result.
    std::promise<SendRequestResultPtr> promise;
    promise.set_value(std::make_shared<SendRequestResult>(SendRequestResult::kStatusDone));
    return promise.get_future();
}

} // namespace

ServerSendManager* ServerSendManager::GetInstance()
{
    return SingletonHolder<ServerSendManager>::Get();
}

ServerSendManager::ServerSendManager()
    : channel_(std::make_unique<Channel>(1)), sender_(std::make_unique<SendSummaryLogController>())
{
    // Started here and not in Start, so that Enqueue works for as long as the manager exists,
    // whether or not logging runs.
    channel_->Start();
}

// The sender (declared after the channel) goes first, with its timer.
ServerSendManager::~ServerSendManager() = default;

// The flag is raised before the timer starts, so code that the timer runs already sees IsRunning()
// as true.
void ServerSendManager::Start()
{
    LoggerLog::Debug(kTag, "Start");
    running_.store(true);
    sender_->Start();
}

// Requests already in the channel are neither cancelled nor waited for here; their futures stay
// open until the worker gets to them.
void ServerSendManager::Stop()
{
    LoggerLog::Debug(kTag, "Stop");
    running_.store(false);
    sender_->Stop();
}

// Returns without waiting for the exchange. A caller that wants the outcome blocks in get(); the
// worker must not do so, because it is the one thread that could complete the result, and the wait
// would never end.
std::future<SendRequestResultPtr> ServerSendManager::Enqueue(ServerSendCommandRequest::Ptr request)
{
    if (request.isNull()) {
        LoggerLog::Warn(kTag, "No request to send.");
        return NotSent();
    }
    // Taken before the request is queued: from the next line on the worker may already be handling
    // it on its own thread.
    std::future<SendRequestResultPtr> future = request->GetFuture();
    channel_->Enqueue(request);
    return future;
}

// Gives no future, so the caller cannot learn the outcome from this call. The running flag is not
// consulted either: the request goes to the sender even after Stop.
void ServerSendManager::RequestSummaryLogSend()
{
    LoggerLog::Debug(kTag, "RequestSummaryLogSend");
    sender_->RequestSend();
}

void ServerSendManager::SetJobQueue(SendSummaryLogController::JobQueue queue)
{
    sender_->SetJobQueue(std::move(queue));
}

std::future<SendRequestResultPtr> ServerSendManager::SendReceiveConfig()
{
    XmlNodePtr tree = SystemSettingXmlManager::LoadCurrentSettingNode();
    if (!tree) {
        LoggerLog::Error(kTag, "Read SystemSetting.xml failed.");
        // The caller can wait on this future as on a queued one; get() simply returns at once.
        return NotSent();
    }
    return Enqueue(ServerSendCommandRequestCreator::CreateReceiveConfig(std::move(tree)));
}

std::future<SendRequestResultPtr> ServerSendManager::SendReceiveConfigNode(XmlNodePtr tree, const std::string& url)
{
    ServerSendCommandRequest::Ptr request = ServerSendCommandRequestCreator::CreateReceiveConfig(std::move(tree));
    // An empty url leaves the request with the target it was created with. An override has to be
    // in place before Enqueue, since the worker may read the request as soon as it is queued.
    if (!url.empty())
        request->SetUrl(url);
    return Enqueue(request);
}

std::future<SendRequestResultPtr> ServerSendManager::SendReceiveError(const std::string& physicalid,
                                                                      const std::string& level,
                                                                      const std::string& errorCode, TimeStampPtr t,
                                                                      const std::string& devicename,
                                                                      const std::string& devicenumber)
{
    return Enqueue(ServerSendCommandRequestCreator::CreateReceiveError(physicalid, level, errorCode, std::move(t),
                                                                       devicename, devicenumber));
}

std::future<SendRequestResultPtr> ServerSendManager::SendReceiveErrorList(const PVXMLElementList& records)
{
    return Enqueue(ServerSendCommandRequestCreator::CreateReceiveErrorList(records));
}

std::future<SendRequestResultPtr> ServerSendManager::SendOutputContactChanged(const PVXMLElementList& records)
{
    return Enqueue(ServerSendCommandRequestCreator::CreateOutputContactChanged(records));
}

std::future<SendRequestResultPtr> ServerSendManager::SendRelocateDevice(XmlNodePtr tree)
{
    return Enqueue(ServerSendCommandRequestCreator::CreateRelocateDevice(std::move(tree)));
}

std::future<SendRequestResultPtr> ServerSendManager::SendRelocateDeviceList(const std::vector<std::string>& devices)
{
    return Enqueue(ServerSendCommandRequestCreator::CreateRelocateDeviceList(devices));
}

std::future<SendRequestResultPtr> ServerSendManager::SendReplaceConfig(const std::string& first,
                                                                       const std::string& second,
                                                                       const std::string& third,
                                                                       const std::string& url)
{
    ServerSendCommandRequest::Ptr request = ServerSendCommandRequestCreator::CreateReplaceConfig(first, second, third);
    // Set without the empty check of SendReceiveConfigNode: an empty url is passed on as well, so
    // the request does not fall back to the configured server.
    request->SetUrl(url);
    return Enqueue(request);
}

std::future<SendRequestResultPtr> ServerSendManager::SendUpdateApplicationResponse(const std::string& status,
                                                                                   const std::string& id,
                                                                                   const std::string& detail)
{
    return Enqueue(ServerSendCommandRequestCreator::CreateUpdateApplicationResponse(status, id, detail));
}

std::future<SendRequestResultPtr> ServerSendManager::SendReceiveMeasurementData(const PVXMLElementList& records)
{
    return Enqueue(ServerSendCommandRequestCreator::CreateReceiveMeasurementData(records));
}

std::future<SendRequestResultPtr>
ServerSendManager::SendUpdateOutputControlHistory(const OutputControlHistoryDataList& rows)
{
    return Enqueue(ServerSendCommandRequestCreator::CreateUpdateOutputControlHistory(rows));
}

std::future<SendRequestResultPtr> ServerSendManager::SendUpdateOvgrUprRprHistory(const OvgrRprHistoryDataList& rows)
{
    return Enqueue(ServerSendCommandRequestCreator::CreateUpdateOvgrUprRprHistory(rows));
}

// Tells whether Start or Stop was called last, not whether the channel is busy. The flag is
// atomic, so it can be read from other threads without a lock.
bool ServerSendManager::IsRunning() const
{
    return running_.load();
}

} // namespace tarn
