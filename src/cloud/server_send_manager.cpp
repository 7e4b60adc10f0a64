#include "cloud/server_send_manager.h"

#include "app/runtime/channel.h"
#include "app/runtime/singleton.h"
#include "log/logger_log.h"

namespace tarn {

const std::string ServerSendManager::kTag = "ServerSendManager";

ServerSendManager* ServerSendManager::GetInstance()
{
    return SingletonHolder<ServerSendManager>::Get();
}

ServerSendManager::ServerSendManager() : channel_(std::make_unique<Channel>(1))
{
    channel_->Start();
}

ServerSendManager::~ServerSendManager() = default;

void ServerSendManager::Start()
{
    if (running_.exchange(true))
        return;
    LoggerLog::Debug(kTag, "Start");
}

void ServerSendManager::Stop()
{
    if (!running_.exchange(false))
        return;
    LoggerLog::Debug(kTag, "Stop");
}

std::future<SendRequestResultPtr> ServerSendManager::Enqueue(ServerSendCommandRequest::Ptr request)
{
    if (request.isNull()) {
        LoggerLog::Warn(kTag, "No request to send.");
        std::promise<SendRequestResultPtr> promise;
        promise.set_value(std::make_shared<SendRequestResult>(SendRequestResult::kStatusDone));
        return promise.get_future();
    }
    std::future<SendRequestResultPtr> future = request->GetFuture();
    channel_->Enqueue(request);
    return future;
}

void ServerSendManager::RequestSummaryLogSend()
{
    LoggerLog::Debug(kTag, "RequestSummaryLogSend");
}

std::future<SendRequestResultPtr> ServerSendManager::SendRelocateDeviceList(const std::vector<std::string>& devices)
{
    // No exchange without the cloud link: the result is at once a failure.
    LoggerLog::Debug(kTag, "RelocateDevice not sent, no cloud link. devices[" + std::to_string(devices.size()) + "]");
    std::promise<SendRequestResultPtr> promise;
    promise.set_value(std::make_shared<SendRequestResult>(SendRequestResult::kStatusDone));
    return promise.get_future();
}

bool ServerSendManager::IsRunning() const
{
    return running_.load();
}

} // namespace tarn
