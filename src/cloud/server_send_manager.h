#pragma once

#include "cloud/send_request_result.h"

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace tarn {

template <typename T>
class SingletonHolder;

// The single queue of all cloud exchanges, and the timer of the summary-log
// sender that logging starts and stops.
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

    // Queues a "RelocateDevice" request listing the texts (numbered from 1 in
    // list order); the future gives its result.
    std::future<SendRequestResultPtr> SendRelocateDeviceList(const std::vector<std::string>& devices);

    bool IsRunning() const;

private:
    friend class SingletonHolder<ServerSendManager>;
    ServerSendManager();

    std::atomic<bool> running_{false};
};

} // namespace tarn
