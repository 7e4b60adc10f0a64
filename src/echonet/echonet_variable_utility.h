#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarn {

class ByteDataHolder;

// The numbers in an ECHONET Lite property's value bytes, which the access
// layer gives in host byte order. A holder of the wrong size gives 0 with a
// Debug line; an empty one gives 0 without.
class EchonetVariableUtility
{
public:
    static const std::string kTag; // "EchonetVariableUtility"

    virtual ~EchonetVariableUtility() = default;

    static int16_t ConvertToShort(const std::shared_ptr<ByteDataHolder>& data);
    static int32_t ConvertToLong(const std::shared_ptr<ByteDataHolder>& data);
    static uint8_t ConvertTochar(const std::shared_ptr<ByteDataHolder>& data);
    static uint16_t ConvertToUshort(const std::shared_ptr<ByteDataHolder>& data);
    static uint32_t ConvertToUlong(const std::shared_ptr<ByteDataHolder>& data);

    // The value's type text ("int16", "int32", "char", "uint16", "uint32")
    // converted to a number: false when the type is another one or the bytes
    // are not its size (the conversion logs that), with *value 0.
    static bool ToNumber(const std::shared_ptr<ByteDataHolder>& data, const std::string& type, double* value);
};

} // namespace tarn
