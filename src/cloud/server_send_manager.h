#pragma once

#include "cloud/document/pv_xml_element.h"
#include "cloud/send_request_result.h"
#include "cloud/send_summary_log_controller.h"
#include "cloud/server_send_command_request.h"
#include "common/time_stamp.h"
#include "common/xml_node.h"
#include "database/output_control_history_data.h"
#include "database/ovgr_rpr_history_data.h"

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
// is under way at any time, in queue order. Also owns the summary-log
// sender, whose timer logging starts and stops.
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
    // Where the summary-log sender queues its send jobs (the logger's job
    // channel); installed by the application.
    void SetJobQueue(SendSummaryLogController::JobQueue queue);
    SendSummaryLogController& GetSummaryLogSender() { return *sender_; }

    // One entry per request kind: each builds its request, queues it and
    // returns the future of its result. Unless a URL is named, the request
    // goes to the configured server URL.

    // The current "SystemSetting.xml"; when it cannot be read, an Error line
    // and at once a result that is no success, nothing sent.
    std::future<SendRequestResultPtr> SendReceiveConfig();
    // The given tree, to url when it is not empty.
    std::future<SendRequestResultPtr> SendReceiveConfigNode(XmlNodePtr tree, const std::string& url);
    std::future<SendRequestResultPtr> SendReceiveError(const std::string& physicalid, const std::string& level,
                                                       const std::string& errorCode, TimeStampPtr t,
                                                       const std::string& devicename, const std::string& devicenumber);
    std::future<SendRequestResultPtr> SendReceiveErrorList(const PVXMLElementList& records);
    std::future<SendRequestResultPtr> SendOutputContactChanged(const PVXMLElementList& records);
    std::future<SendRequestResultPtr> SendRelocateDevice(XmlNodePtr tree);
    // A "RelocateDevice" request listing the texts, numbered from 1.
    std::future<SendRequestResultPtr> SendRelocateDeviceList(const std::vector<std::string>& devices);
    // Always to url: an empty one sends nothing and is no success.
    std::future<SendRequestResultPtr> SendReplaceConfig(const std::string& first, const std::string& second,
                                                        const std::string& third, const std::string& url);
    std::future<SendRequestResultPtr> SendUpdateApplicationResponse(const std::string& status, const std::string& id,
                                                                    const std::string& detail);
    std::future<SendRequestResultPtr> SendReceiveMeasurementData(const PVXMLElementList& records);
    std::future<SendRequestResultPtr> SendUpdateOutputControlHistory(const OutputControlHistoryDataList& rows);
    std::future<SendRequestResultPtr> SendUpdateOvgrUprRprHistory(const OvgrRprHistoryDataList& rows);

    bool IsRunning() const;

private:
    friend class SingletonHolder<ServerSendManager>;
    ServerSendManager();

    std::unique_ptr<Channel> channel_;
    std::unique_ptr<SendSummaryLogController> sender_;
    std::atomic<bool> running_{false};
};

} // namespace tarn
