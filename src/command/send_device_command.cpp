/*
 * Wraps the caller's hex data in a block made of a two-byte length, the data and an optional check
 * code, and sends it to one device through the logging manager. The sizes are worked out and
 * checked before the buffer is allocated, and the check code is added before the length is
 * written. The reply carries both the block as sent and the device's answer, as hex text.
 */
#include "command/send_device_command.h"

#include "acquisition/logging_manager.h"
#include "cloud/document/record_data_element.h"
#include "cloud/document/response_data_element.h"
#include "command/device_number_parameter.h"
#include "common/byte_data_holder.h"
#include "common/check_sum.h"
#include "common/constants.h"
#include "common/hex_util.h"
#include "common/string_util.h"
#include "log/logger_log.h"
#include "rs485/access_block_layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

const std::string SendDeviceCommand::kTag = "SendDeviceCommand";

namespace {

const std::string kCheckCrc = "CRC";

constexpr std::size_t kLengthBytes = 2;
// Room behind the data for the longest check code.
constexpr std::size_t kMaxCheckBytes = 2;

// The check names match as written ("crc" appends nothing), unlike those of
// the device definitions.
std::size_t CheckSize(const std::string& check)
{
    // These sizes must agree with what AppendCheck writes for the same name, because the frame
    // length is computed from them before the code exists.
    if (check == kCheckCrc || check == kErrorCheckFcs)
        return 2;
    return check == kErrorCheckFcc ? 1 : 0;
}

// Writes the check code of the data behind it.
void AppendCheck(const std::string& check, unsigned char* data, std::size_t length)
{
    // Stays null for the one-byte check, which is stored directly, and for an unknown name, which
    // leaves the data as it is.
    std::shared_ptr<ByteDataHolder> code;
    if (check == kCheckCrc)
        code = CheckSum::Crc16(data, length);
    else if (check == kErrorCheckFcs)
        code = CheckSum::Fcs16(data, length);
    else if (check == kErrorCheckFcc)
        data[length] = static_cast<unsigned char>(CheckSum::Bcc(data, length));
    if (code)
        code->CopyTo(data + length, kMaxCheckBytes);
}

} // namespace

SendReplyCommandPtr SendDeviceCommand::Execute()
{
    const CommandParameters parameters = GetParameters();
    const std::string device = parameters.Get(1);
    const std::string hex = parameters.Get(2);
    const std::string check = parameters.Get(3);

    // With 6 data bytes and "CRC" the frame length is 8, and the block with its length field is 10
    // bytes.
    const std::size_t dataLength = HexUtil::GetByteLength(hex);
    const std::size_t frameLength = dataLength + CheckSize(check);
    int channel = 0;
    int address = 0;
    // "CCAA" with an RS485 address the block has a slot for. The block goes
    // into one device slot of the daemon's request: a longer one would be
    // refused there, or cut.
    if (!DeviceNumberParameter::Parse(device, channel, address) || !AccessBlockLayout::IsAddress(address) ||
        hex.empty() || frameLength + kLengthBytes > AccessBlockLayout::kFrameAreaSize) {
        const std::string message = "Parameter error. [" + device + "] [" + hex + "]";
        LoggerLog::Debug(kTag, message);
        return CreateFailureReply(kResultCode400, message);
    }
    const std::string named = "[" + device + "] [" + hex + "] [" + check + "]";

    // Sized for the longest check whatever was asked for, so AppendCheck has room for two bytes
    // behind the data.
    std::vector<unsigned char> block(dataLength + kLengthBytes + kMaxCheckBytes);
    unsigned char* data = block.data() + kLengthBytes;
    // Text that does not convert is answered "400" like a bad parameter, before anything is sent.
    if (HexUtil::HexToBytes(hex, data, dataLength) != 0) {
        const std::string message = "Data conversion failure. " + named;
        LoggerLog::Debug(kTag, message);
        return CreateFailureReply(kResultCode400, message);
    }
    // The code covers the data only; the length field in front is left out of it.
    AppendCheck(check, data, dataLength);
    // The length counts data and check code but not its own two bytes: 8 in the example above.
    AccessBlockLayout::WriteLe16(block.data(), static_cast<uint16_t>(frameLength));
    // May be less than the buffer: 6 data bytes with the one-byte check use 9 of the 10 allocated,
    // and the spare byte is neither sent nor reported.
    const std::size_t blockLength = frameLength + kLengthBytes;

    const std::shared_ptr<ByteDataHolder> reply = LoggingManager::GetInstance()->SendDeviceCommand(
        channel, address, block.data(), static_cast<int>(blockLength));
    // No reply object and an empty reply are treated alike, as a failed send.
    if (!reply || reply->size == 0) {
        const std::string message = "Send data failed. " + named;
        LoggerLog::Debug(kTag, message);
        return CreateFailureReply(kResultCode500, message);
    }
    auto responseData = std::make_shared<ResponseDataElement>();
    // Record 1 is the block with its length field and check code, record 2 the device's answer.
    responseData->AddChild(std::make_shared<RecordDataElement>(StringUtil::BytesToHex(block.data(), blockLength), 1));
    responseData->AddChild(std::make_shared<RecordDataElement>(reply->ToHexString(), 2));
    return CreateSuccessReply(responseData);
}

} // namespace tarn
