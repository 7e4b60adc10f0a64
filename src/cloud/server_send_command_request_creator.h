#pragma once

#include "cloud/document/pv_xml_element.h"
#include "cloud/server_send_command_request.h"
#include "common/time_stamp.h"
#include "common/xml_node.h"
#include "database/output_control_history_data.h"
#include "database/ovgr_rpr_history_data.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// One builder per kind of cloud request: each puts the request's data into
// its requestData element, takes a fresh id and returns a queueable request
// addressed to the configured server URL. Builders run on the caller's
// thread; the id counter is the only state they share.
class ServerSendCommandRequestCreator
{
public:
    static const std::string kTag; // "ServerSendCommandRequestCreator"

    virtual ~ServerSendCommandRequestCreator();

    // Record sets: `sun_summary_data` holding `d` holding the records in order.
    static ServerSendCommandRequest::Ptr CreateReceiveLog(const PVXMLElementList& records);
    static ServerSendCommandRequest::Ptr CreateReceiveMeasurementData(const PVXMLElementList& records);
    static ServerSendCommandRequest::Ptr CreateReceiveErrorList(const PVXMLElementList& records);
    // A record set of one error record (x = 1).
    static ServerSendCommandRequest::Ptr CreateReceiveError(const std::string& physicalid, const std::string& level,
                                                            const std::string& errorCode, TimeStampPtr t,
                                                            const std::string& devicename,
                                                            const std::string& devicenumber);
    static ServerSendCommandRequest::Ptr CreateOutputContactChanged(const PVXMLElementList& records);

    // requestData holding the plant settings tree.
    static ServerSendCommandRequest::Ptr CreateReceiveConfig(XmlNodePtr tree);
    // Three numbered values.
    static ServerSendCommandRequest::Ptr CreateReplaceConfig(const std::string& first, const std::string& second,
                                                             const std::string& third);
    // The tree (a command's own requestData) stands in the place of requestData.
    static ServerSendCommandRequest::Ptr CreateRelocateDevice(XmlNodePtr tree);
    // One `l` item per text, numbered from 1 in list order.
    static ServerSendCommandRequest::Ptr CreateRelocateDeviceList(const std::vector<std::string>& devices);
    // The installed package versions, the status with its id, the detail.
    static ServerSendCommandRequest::Ptr CreateUpdateApplicationResponse(const std::string& status,
                                                                         const std::string& id,
                                                                         const std::string& detail);
    static ServerSendCommandRequest::Ptr CreateUpdateOutputControlHistory(const OutputControlHistoryDataList& rows);
    static ServerSendCommandRequest::Ptr CreateUpdateOvgrUprRprHistory(const OvgrRprHistoryDataList& rows);
    // requestData holding the default plant settings; null when there are
    // none. Only builds: the caller that runs the reset clears the histories
    // once the reset has succeeded.
    static ServerSendCommandRequest::Ptr CreateSettingEditEndForLogger();

    // Takes the next request id ("%lu"; from 1 at process start, wrapping to
    // 0 after 4294967295). Concurrent callers never share an id.
    static std::string TakeRequestId();
    // Test seam: the id the next build takes.
    static void SetNextRequestIdForTest(std::uint32_t next);

private:
    static ServerSendCommandRequest::Ptr Create(const std::string& command, PVXMLElementPtr requestData);
    static ServerSendCommandRequest::Ptr CreateRecordSet(const std::string& command, const PVXMLElementList& records);
};

} // namespace tarn
