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

#include <exception>
#include <mutex>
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

struct Entry
{
    std::string name;
    // Null while the command is not built yet: the name is not found.
    Create create;
    bool readOnly;
};

// The dispatch table, compared entry by entry in this order. The resend
// start and the uploads change nothing the other commands use, so a long
// transfer does not hold them up.
const std::vector<Entry>& Table()
{
    static const std::vector<Entry> table = {
        {kCommandRestart, &Make<RestartRequestCommand>, false},
        {kCommandRestartPcs, &Make<RestartPcsRequestCommand>, false},
        {kCommandSendConfig, &Make<SendConfigRequestCommand>, true},
        {kCommandGetMeasurementData, &Make<GetMeasurementDataCommand>, true},
        {kCommandGetLatestMeasurementData, &Make<GetLatestMeasurementData>, true},
        {kCommandSendDeviceCommand, &Make<SendDeviceCommand>, false},
        {kCommandUpdateLogger, &Make<UpdateLoggerRequestCommand>, false},
        {kCommandSaveFile, &Make<SaveFileRequestCommand>, false},
        {kCommandUploadFile, &Make<UploadFileRequestCommand>, true},
        {kCommandUploadNormalLog, &Make<UploadNormalLogRequestCommand>, true},
        {kCommandNetworkReset, &Make<NetworkResetRequestCommand>, false},
        {kCommandLoggingStartForLogger, &Make<LoggingStartRequestCommand>, false},
        {kCommandLoggingStopForLogger, &Make<LoggingStopRequestCommand>, false},
        {kCommandUpdateApkForLogger, &Make<UpdateApkRequestCommand>, false},
        {kCommandSettingEditStartForLogger, &Make<SettingEditStartRequestCommand>, false},
        {kCommandSettingEditEndForLogger, &Make<SettingEditEndRequestCommand>, false},
        {kCommandDeviceComConfirmForLogger, &Make<DeviceComConfirmRequestCommand>, false},
        {kCommandSetDateForLogger, &Make<SetDateRequestCommand>, false},
        {kCommandSendConfigReadForLogger, &Make<SendConfigRequestCommand>, true},
        {kCommandDeviceChangeForLogger, &Make<DeviceChangeRequestCommand>, false},
        {kCommandAddDeviceForLogger, &Make<AddDeviceRequestCommand>, false},
        {kCommandUpdateDeviceForLogger, &Make<AddDeviceRequestCommand>, false},
        {kCommandRestoreConfigForLogger, &Make<RestoreConfigRequestCommand>, false},
        {kCommandGetLoggerStateForLogger, &Make<GetLoggerStateRequestCommand>, true},
        {kCommandGetEditStateForLogger, &Make<GetEditStateRequestCommand>, true},
        {kCommandGetDeviceSerialForLogger, &Make<GetDeviceSerialRequestCommand>, false},
        {kCommandGetDeviceConnectionInfoForLogger, &Make<GetDeviceConnectionInfoRequestCommand>, false},
        {kCommandGetDeviceConfigListForLogger, &Make<GetDeviceConfigListCommand>, true},
        {kCommandGetDeviceConfigForLogger, &Make<GetDeviceConfigCommand>, true},
        {kCommandDeleteDeviceConfigForLogger, &Make<DeleteDeviceConfigCommand>, false},
        {kCommandGetDeviceCommunicationState, &Make<GetDeviceCommunicationStateCommand>, true},
        {kCommandWriteToEchonetDevice, &Make<WriteToEchonetDeviceCommand>, false},
        {kCommandReadFromEchonetDevice, &Make<ReadFromEchonetDeviceCommand>, false},
        {kCommandResetStorageBattery, &Make<ResetStorageBatteryCommand>, false},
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
    std::string error;
    try {
        std::string reply;
        if (ExecuteRequest(requestText, reply, error))
            return reply;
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
    return FailureText("0", kResultCode400, error);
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
    std::unique_lock<std::mutex> lock(g_commandMutex, std::defer_lock);
    if (RunsAlone(name))
        lock.lock();
    SendReplyCommandPtr answer = command->Execute();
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

bool ReceiveRequestCommandExecutor::RunsAlone(const std::string& name)
{
    const Entry* entry = Find(name);
    return entry != nullptr && !entry->readOnly;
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
