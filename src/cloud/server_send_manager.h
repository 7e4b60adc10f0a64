#pragma once

#include "cloud/send_request_result.h"
#include "cloud/server_send_command_request.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class Channel;
template <typename T>
class SingletonHolder;

// The single queue of all cloud exchanges: one worker, created with the
// manager and running until the process ends, so that exactly one exchange
// is under way at any time, in queue order. Also the timer of the
// summary-log sender that logging starts and stops.
class ServerSendManager
{
public:
    static const std::string kTag; // "ServerSendManager"

    static ServerSendManager* GetInstance();
    virtual ~ServerSendManager();

    ServerSendManager(const ServerSendManager&) = delete;
    ServerSendManager& operator=(const ServerSendManager&) = delete;

    // Starts the summary-log sender's periodic timer.
    void Start();
    // Stops and discards that timer.
    void Stop();

    // Queues the request (the channel owns it from then on) and returns the
    // future of its result. Any thread but the worker itself may wait on it.
    // A null request gives a result that is no success at once.
    std::future<SendRequestResultPtr> Enqueue(ServerSendCommandRequest::Ptr request);

    // Asks the summary-log sender to send what is unsent.
    void RequestSummaryLogSend();

    // Queues a "RelocateDevice" request listing the texts (numbered from 1 in
    // list order); the future gives its result.
    std::future<SendRequestResultPtr> SendRelocateDeviceList(const std::vector<std::string>& devices);

    bool IsRunning() const;

private:
    friend class SingletonHolder<ServerSendManager>;
    ServerSendManager();

    std::unique_ptr<Channel> channel_;
    std::atomic<bool> running_{false};
};

} // namespace tarn
