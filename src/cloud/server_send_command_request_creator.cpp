/*
 * Builds cloud requests: the public builders gather their data under one element and pass it with
 * a command name to Create, which takes a request id, makes the document and wraps it in a
 * ServerSendCommandRequest. Builders for record lists go through CreateRecordSet first, which adds
 * the summary layer. Nothing is queued or sent here. Ids are taken at build time, so they follow
 * the order of building, not of sending, and a dropped request leaves a gap.
 */
#include "cloud/server_send_command_request_creator.h"

#include "cloud/document/command_document.h"
#include "cloud/document/error_record_element.h"
#include "cloud/document/list_data_element.h"
#include "cloud/document/list_oc_history_data_element.h"
#include "cloud/document/list_or_history_data_element.h"
#include "cloud/document/record_data_element.h"
#include "cloud/document/request_data_element.h"
#include "cloud/document/request_xml_node_data_element.h"
#include "cloud/document/simple_element.h"
#include "cloud/document/sun_summary_creator.h"
#include "cloud/document/xml_node_data_element.h"
#include "cloud/send_request_command.h"
#include "common/constants.h"
#include "config/package_version_util.h"
#include "config/system_setting_xml_manager.h"

#include <atomic>
#include <map>
#include <memory>
#include <utility>

namespace tarn {

const std::string ServerSendCommandRequestCreator::kTag = "ServerSendCommandRequestCreator";

namespace {

// Unsigned 32-bit arithmetic wraps to 0 after 4294967295 by itself.
std::atomic<std::uint32_t> g_nextRequestId{1};

} // namespace

ServerSendCommandRequestCreator::~ServerSendCommandRequestCreator() = default;

// fetch_add gives the value before the addition in one atomic step: with the counter at 1 the
// caller gets "1" and 2 stays behind; at 4294967295 that number is handed out and the next caller
// gets "0".
std::string ServerSendCommandRequestCreator::TakeRequestId()
{
    const std::uint32_t id = g_nextRequestId.fetch_add(1);
    return std::to_string(static_cast<unsigned long>(id));
}

void ServerSendCommandRequestCreator::SetNextRequestIdForTest(std::uint32_t next)
{
    g_nextRequestId.store(next);
}

ServerSendCommandRequest::Ptr ServerSendCommandRequestCreator::Create(const std::string& command,
                                                                      PVXMLElementPtr requestData)
{
    PVXMLDocumentPtr document = MakeCommandRequestDocument(TakeRequestId(), command, std::move(requestData));
    // An AutoPtr made from a raw pointer adds no reference of its own, so the returned pointer is
    // the owner and the caller releases nothing by hand.
    return new ServerSendCommandRequest(std::make_unique<SendRequestCommand>(std::move(document)));
}

ServerSendCommandRequest::Ptr ServerSendCommandRequestCreator::CreateRecordSet(const std::string& command,
                                                                               const PVXMLElementList& records)
{
    // The list is neither split nor checked for being empty, so a limit on the records of one
    // request is the caller's to keep.
    auto requestData = std::make_shared<RequestDataElement>();
    requestData->AddChild(SunSummaryCreator::Create(records));
    return Create(command, requestData);
}

ServerSendCommandRequest::Ptr ServerSendCommandRequestCreator::CreateReceiveLog(const PVXMLElementList& records)
{
    return CreateRecordSet(kCloudCommandReceiveLog, records);
}

ServerSendCommandRequest::Ptr
ServerSendCommandRequestCreator::CreateReceiveMeasurementData(const PVXMLElementList& records)
{
    return CreateRecordSet(kCloudCommandReceiveMeasurementData, records);
}

ServerSendCommandRequest::Ptr ServerSendCommandRequestCreator::CreateReceiveErrorList(const PVXMLElementList& records)
{
    return CreateRecordSet(kCloudCommandReceiveError, records);
}

ServerSendCommandRequest::Ptr ServerSendCommandRequestCreator::CreateReceiveError(
    const std::string& physicalid, const std::string& level, const std::string& errorCode, TimeStampPtr t,
    const std::string& devicename, const std::string& devicenumber)
{
    const PVXMLElementList records = {
        std::make_shared<ErrorRecordElement>(physicalid, level, errorCode, std::move(t), devicename, devicenumber, 1)};
    return CreateRecordSet(kCloudCommandReceiveError, records);
}

ServerSendCommandRequest::Ptr
ServerSendCommandRequestCreator::CreateOutputContactChanged(const PVXMLElementList& records)
{
    return CreateRecordSet(kCloudCommandOutputContactChanged, records);
}

ServerSendCommandRequest::Ptr ServerSendCommandRequestCreator::CreateReceiveConfig(XmlNodePtr tree)
{
    return Create(kCloudCommandReceiveConfig, std::make_shared<RequestXmlNodeDataElement>(std::move(tree)));
}

ServerSendCommandRequest::Ptr ServerSendCommandRequestCreator::CreateReplaceConfig(const std::string& first,
                                                                                   const std::string& second,
                                                                                   const std::string& third)
{
    auto requestData = std::make_shared<RequestDataElement>();
    int x = 0;
    // The increment comes before the use, so the values get 1, 2 and 3. An empty value is still
    // added and keeps its number: "a", "", "c" leaves "c" at 3.
    for (const std::string* value : {&first, &second, &third})
        requestData->AddChild(std::make_shared<RecordDataElement>(*value, ++x));
    return Create(kCloudCommandReplaceConfig, requestData);
}

ServerSendCommandRequest::Ptr ServerSendCommandRequestCreator::CreateRelocateDevice(XmlNodePtr tree)
{
    // No RequestDataElement is put around the tree, unlike in CreateRelocateDeviceList, which
    // sends the same command; the tree has to bring its own.
    return Create(kCloudCommandRelocateDevice, std::make_shared<XmlNodeDataElement>(std::move(tree)));
}

ServerSendCommandRequest::Ptr
ServerSendCommandRequestCreator::CreateRelocateDeviceList(const std::vector<std::string>& devices)
{
    auto requestData = std::make_shared<RequestDataElement>();
    int x = 0;
    // Duplicates are kept and counted: "A", "A", "B" get 1, 2 and 3. An empty list gives a
    // requestData without children.
    for (const std::string& device : devices)
        requestData->AddChild(std::make_shared<ListDataElement>(device, std::string(), ++x));
    return Create(kCloudCommandRelocateDevice, requestData);
}

ServerSendCommandRequest::Ptr ServerSendCommandRequestCreator::CreateUpdateApplicationResponse(
    const std::string& status, const std::string& id, const std::string& detail)
{
    auto requestData = std::make_shared<RequestDataElement>();
    std::map<std::string, std::string> versions;
    PackageVersionUtil::LoadPackageVersions(versions);
    int x = 0;
    // std::map walks the names in sorted order, so the numbers follow the names, not the order of
    // loading: "a" and "c" get 1 and 2, and once "b" is there "c" gets 3. With no versions, only
    // status and detail remain.
    for (const auto& [name, version] : versions) {
        auto package = std::make_shared<RecordDataElement>(version, ++x);
        package->AddAttribute(kCloudPackageName, name);
        requestData->AddChild(package);
    }
    auto statusElement = std::make_shared<SimpleElement>(kCloudStatus, status);
    // This id is the caller's and belongs to the status; the id of the request itself is taken
    // later, in Create.
    statusElement->AddAttribute(kCloudStatusId, id);
    requestData->AddChild(statusElement);
    requestData->AddChild(std::make_shared<SimpleElement>(kCloudDetailDetail, detail));
    return Create(kCloudCommandUpdateApplicationResponse, requestData);
}

ServerSendCommandRequest::Ptr
ServerSendCommandRequestCreator::CreateUpdateOutputControlHistory(const OutputControlHistoryDataList& rows)
{
    auto requestData = std::make_shared<RequestDataElement>();
    requestData->AddChild(std::make_shared<ListOCHistoryDataElement>(rows));
    return Create(kCloudCommandUpdateOutputControlHistory, requestData);
}

ServerSendCommandRequest::Ptr
ServerSendCommandRequestCreator::CreateUpdateOvgrUprRprHistory(const OvgrRprHistoryDataList& rows)
{
    auto requestData = std::make_shared<RequestDataElement>();
    requestData->AddChild(std::make_shared<ListORHistoryDataElement>(rows));
    return Create(kCloudCommandUpdateOvgrUprRprHistory, requestData);
}

ServerSendCommandRequest::Ptr ServerSendCommandRequestCreator::CreateSettingEditEndForLogger()
{
    // Checked before Create, so missing defaults use up no request id. The caller must test the
    // result for null before queueing it.
    XmlNodePtr defaults = SystemSettingXmlManager::LoadDefaultSettingNode();
    if (!defaults)
        return ServerSendCommandRequest::Ptr();
    return Create(kCommandSettingEditEndForLogger, std::make_shared<RequestXmlNodeDataElement>(std::move(defaults)));
}

} // namespace tarn
