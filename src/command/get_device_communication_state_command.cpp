/*
 * Builds a device list from the plant settings, overlays live states on it and answers one record
 * per entry. The RS485 and ECHONET Lite passes both write into that same list through the channel
 * and address lookup, so they must run before the records are made. Either pass is skipped when
 * the logging manager has no controllers of that kind to give.
 */
#include "command/get_device_communication_state_command.h"

#include "acquisition/logging_manager.h"
#include "cloud/document/record_data_element.h"
#include "cloud/document/response_data_element.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_device_info.h"
#include "echonet/echonet_channel_controller.h"
#include "echonet/echonet_device_controller.h"
#include "echonet/echonet_device_error.h"
#include "echonet/echonet_logging_info_device.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_error.h"
#include "rs485/rs485_channel_controller.h"

#include <string>

namespace tarn {
namespace {

const std::string kAttributeChannel = "channel";
const std::string kAttributeAddress = "address";
const std::string kAttributeName = "name";

// Linear search for the first match; null entries are passed over. The returned pointer is owned
// by the list and is valid only while the list keeps that entry.
XmlDeviceInfo* FindEntry(GetDeviceCommunicationStateCommand::DeviceInfoList& list, int channel, int address)
{
    for (const auto& entry : list) {
        if (entry && entry->GetChannelNo() == channel && entry->GetAddressNo() == address)
            return entry.get();
    }
    return nullptr;
}

// A raised error outranks an earlier answer: a device that has answered but now has its error
// raised gives 0, not 1.
unsigned StateOf(bool errorRaised, bool answered)
{
    if (errorRaised)
        return GetDeviceCommunicationStateCommand::kStateNone;
    return answered ? GetDeviceCommunicationStateCommand::kStateAnswered
                    : GetDeviceCommunicationStateCommand::kStateNotYet;
}

} // namespace

void GetDeviceCommunicationStateCommand::SetRS485States(
    DeviceInfoList& list, const std::vector<std::shared_ptr<RS485ChannelController>>& channels)
{
    for (const auto& channel : channels) {
        if (!channel)
            continue;
        // The controllers are held here, so a stop of logging meanwhile
        // leaves them readable.
        const RS485ChannelController::DeviceList devices = *channel->GetDeviceControllers();
        for (const auto& device : devices) {
            if (!device)
                continue;
            // The settings decide what is reported, so a running device they do not name adds no
            // record.
            XmlDeviceInfo* entry = FindEntry(list, device->GetChannelNumber(), device->GetAddress());
            if (entry == nullptr)
                continue;
            // A device without an error object counts as having no error raised, so its state
            // depends on received data alone.
            const RS485DeviceError* error = device->GetDeviceError();
            entry->SetState(StateOf(error != nullptr && error->IsRaised(), device->HasReceivedData()));
        }
    }
}

void GetDeviceCommunicationStateCommand::SetEchonetStates(
    DeviceInfoList& list, const std::vector<std::shared_ptr<EchonetDeviceController>>& devices)
{
    for (const auto& device : devices) {
        if (!device)
            continue;
        const auto record = device->GetLoggingInfoDevice();
        const EchonetDeviceError* error = device->GetDeviceError();
        // Unlike the RS485 pass, a missing error object skips the device here, and its entry keeps
        // the state it already had.
        if (!record || error == nullptr)
            continue;
        // ECHONET Lite devices share one fixed channel number, so the number in the logging record
        // serves as the address in the lookup.
        XmlDeviceInfo* entry = FindEntry(list, EchonetChannelController::kChannelNumber, record->GetNo());
        if (entry != nullptr)
            entry->SetState(StateOf(error->IsTimeOutRaised(), device->HasCommunicated()));
    }
}

SendReplyCommandPtr GetDeviceCommunicationStateCommand::Execute()
{
    DeviceInfoList list;
    SystemSettingXmlManager::GetInstance()->GetDeviceInfoList(list);
    // With no configured devices the reply is a success without response data, and the controllers
    // are not asked for.
    if (list.empty())
        return CreateSuccessReply();
    // A copy of the list taken under the logging manager's lock: a restart
    // of logging meanwhile replaces the list and leaves this one whole.
    if (const auto channels = LoggingManager::GetInstance()->GetRS485ChannelControllers())
        SetRS485States(list, *channels);
    if (const auto echonet = LoggingManager::GetInstance()->GetEchonetController())
        SetEchonetStates(list, echonet->GetDeviceControllers());

    auto responseData = std::make_shared<ResponseDataElement>();
    int x = 0;
    for (const auto& entry : list) {
        // Records are numbered from 1 in list order. An entry that neither pass matched is sent
        // with the state it had when the list was filled.
        auto record = std::make_shared<RecordDataElement>(std::to_string(entry->GetState()), ++x);
        record->AddAttribute(kAttributeChannel, std::to_string(entry->GetChannelNo()));
        record->AddAttribute(kAttributeAddress, std::to_string(entry->GetAddressNo()));
        record->AddAttribute(kAttributeName, entry->GetDeviceName());
        responseData->AddChild(record);
    }
    return CreateSuccessReply(responseData);
}

} // namespace tarn
