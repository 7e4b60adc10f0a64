/*
 * Lists the device definition files and marks those in use, so a caller can tell which ones the
 * settings depend on.
 */
#include "command/get_device_config_list_command.h"

#include "cloud/document/record_data_element.h"
#include "cloud/document/response_data_element.h"
#include "command/device_file_use.h"
#include "common/constants.h"
#include "device/device_operation_factory.h"

#include <vector>

namespace tarn {

const std::string GetDeviceConfigListCommand::kTag = "GetDeviceConfigListCommand";

SendReplyCommandPtr GetDeviceConfigListCommand::Execute()
{
    std::vector<std::string> files;
    DeviceOperationFactory::GetDeviceXmlFileList(files);
    // Built once, before the loop, so that one object judges the whole listing.
    const DeviceFileUse use;
    auto responseData = std::make_shared<ResponseDataElement>();
    int x = 0;
    for (const std::string& file : files) {
        // The number rises before use, so records count from 1; an empty folder still gives a
        // success reply with an empty response element.
        auto record = std::make_shared<RecordDataElement>(file, ++x);
        record->AddAttribute(kCommandRecordUse, use.IsInUse(file) ? "1" : "0");
        responseData->AddChild(record);
    }
    return CreateSuccessReply(responseData);
}

} // namespace tarn
