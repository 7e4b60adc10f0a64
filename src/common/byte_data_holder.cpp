/*
 * Owns a raw byte block that one constructor allocates with calloc and the other adopts from the
 * caller; the destructor hands either one to free. Copying, comparing and hex output all go by
 * size, so a caller that lowers it shortens all three, while the whole block is still freed.
 */
#include "common/byte_data_holder.h"

#include <cstdlib>
#include <cstring>

#include "common/string_util.h"
#include "log/logger_log.h"

namespace tarn {

namespace {
const std::string kTag = "ByteDataHolder";
}

ByteDataHolder::ByteDataHolder(size_t length) : data(nullptr), size(0)
{
    if (length == 0) {
        return;
    }
    data = static_cast<unsigned char*>(std::calloc(length, 1));
    if (data == nullptr) {
        // Callers see size 0, which every user treats as "no value".
        LoggerLog::Error(kTag, "Allocation failed [" + std::to_string(length) + "]");
        return;
    }
    size = length;
}

ByteDataHolder::ByteDataHolder(unsigned char* buffer, size_t length) : data(buffer), size(buffer ? length : 0)
{
}

ByteDataHolder::~ByteDataHolder()
{
    if (data != nullptr) {
        std::free(data);
    }
}

bool ByteDataHolder::CopyTo(unsigned char* destination, size_t capacity) const
{
    if (size > capacity) {
        return false;
    }
    if (size > 0) {
        std::memcpy(destination, data, size);
    }
    return true;
}

bool ByteDataHolder::Equals(const unsigned char* bytes, size_t length) const
{
    if (length != size) {
        return false;
    }
    // At size 0 data may be null, so memcmp is skipped and two empty values count as equal.
    return size == 0 || std::memcmp(data, bytes, size) == 0;
}

std::string ByteDataHolder::ToHexString() const
{
    return StringUtil::BytesToHex(data, size);
}

} // namespace tarn
