/*
 * Turns the value bytes of a property into C++ integers and, chosen by a type text, into a double.
 * The typed conversions share one template that copies the bytes only when their count matches the
 * type exactly. They return 0 for a failure as well as for a real zero, so ToNumber checks the
 * size separately to tell the two apart.
 */
#include "echonet/echonet_variable_utility.h"

#include <cstring>

#include "common/byte_data_holder.h"
#include "common/constants.h"
#include "log/logger_log.h"

namespace tarn {

const std::string EchonetVariableUtility::kTag = "EchonetVariableUtility";

namespace {

// The bytes as one T in host order; 0, with the line for a holder of
// another size, when they are not exactly sizeof(T).
template <typename T>
T Read(const std::shared_ptr<ByteDataHolder>& data, const char* name)
{
    // Comes before the size check, which would otherwise dereference a null holder and log an
    // empty one as a wrong size.
    if (!data || data->data == nullptr || data->size == 0) {
        return 0;
    }
    if (data->size != sizeof(T)) {
        LoggerLog::Debug(EchonetVariableUtility::kTag, std::string(name) + " : Incorrect size");
        return 0;
    }
    T value = 0;
    // Copied rather than read through a cast pointer, because the buffer need not be aligned for
    // T.
    std::memcpy(&value, data->data, sizeof(T));
    return value;
}

bool HasSize(const std::shared_ptr<ByteDataHolder>& data, size_t size)
{
    return data && data->data != nullptr && data->size == size;
}

} // namespace

int16_t EchonetVariableUtility::ConvertToShort(const std::shared_ptr<ByteDataHolder>& data)
{
    return Read<int16_t>(data, "ConvertToShort");
}

int32_t EchonetVariableUtility::ConvertToLong(const std::shared_ptr<ByteDataHolder>& data)
{
    return Read<int32_t>(data, "ConvertToLong");
}

uint8_t EchonetVariableUtility::ConvertTochar(const std::shared_ptr<ByteDataHolder>& data)
{
    return Read<uint8_t>(data, "ConvertTochar");
}

uint16_t EchonetVariableUtility::ConvertToUshort(const std::shared_ptr<ByteDataHolder>& data)
{
    return Read<uint16_t>(data, "ConvertToUshort");
}

uint32_t EchonetVariableUtility::ConvertToUlong(const std::shared_ptr<ByteDataHolder>& data)
{
    return Read<uint32_t>(data, "ConvertToUlong");
}

bool EchonetVariableUtility::ToNumber(const std::shared_ptr<ByteDataHolder>& data, const std::string& type,
                                      double* value)
{
    double number = 0;
    bool converted = false;
    if (type == kEchoValueTypeInt16) {
        number = ConvertToShort(data);
        converted = HasSize(data, sizeof(int16_t));
    } else if (type == kEchoValueTypeInt32) {
        number = ConvertToLong(data);
        converted = HasSize(data, sizeof(int32_t));
    } else if (type == kEchoValueTypeChar) {
        // The byte is taken as unsigned: 0xFF gives 255, not -1.
        number = ConvertTochar(data);
        converted = HasSize(data, sizeof(uint8_t));
    } else if (type == kEchoValueTypeUint16) {
        number = ConvertToUshort(data);
        converted = HasSize(data, sizeof(uint16_t));
    } else if (type == kEchoValueTypeUint32) {
        // A double holds every 32-bit integer exactly, so even 4294967295 is not rounded.
        number = ConvertToUlong(data);
        converted = HasSize(data, sizeof(uint32_t));
    }
    // A null pointer is accepted: the caller then learns only whether the bytes fit the type.
    if (value != nullptr) {
        *value = number;
    }
    return converted;
}

} // namespace tarn
