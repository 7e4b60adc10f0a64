#pragma once

#include "command/receive_request_command.h"

#include <memory>
#include <vector>

namespace tarn {

class EchonetDeviceController;
class RS485ChannelController;
class XmlDeviceInfo;

// "GetDeviceCommunicationState": one record per address of the plant
// settings (attributes channel, address and name) whose text is the
// device's communication state: 0 its error is raised or no running
// controller covers it, 1 it has answered, 255 it has not answered yet.
class GetDeviceCommunicationStateCommand : public ReceiveRequestCommand
{
public:
    static constexpr unsigned kStateNone = 0;
    static constexpr unsigned kStateAnswered = 1;
    static constexpr unsigned kStateNotYet = 255;

    using DeviceInfoList = std::vector<std::shared_ptr<XmlDeviceInfo>>;

    using ReceiveRequestCommand::ReceiveRequestCommand;

    SendReplyCommandPtr Execute() override;

    // The states of the running RS485 devices set into the first entry of
    // their channel and address; a device without an entry is left out.
    static void SetRS485States(DeviceInfoList& list,
                               const std::vector<std::shared_ptr<RS485ChannelController>>& channels);
    // The same for the logged ECHONET Lite devices, entries of channel 4.
    static void SetEchonetStates(DeviceInfoList& list,
                                 const std::vector<std::shared_ptr<EchonetDeviceController>>& devices);
};

} // namespace tarn
