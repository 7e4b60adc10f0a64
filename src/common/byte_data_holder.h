#pragma once

#include <cstddef>
#include <string>

namespace tarn {

// An owned byte buffer passed between frame builders, check codes, variables
// and controllers. Shared through std::shared_ptr, never copied. Both members
// are public: frame builders write the bytes directly, and users may lower
// size below the allocated length.
class ByteDataHolder
{
public:
    // Allocates a zero-filled buffer of length bytes. When the allocation
    // fails (or length is 0) data is null and size is 0: no value.
    explicit ByteDataHolder(size_t length);
    // Adopts a buffer the caller allocated with malloc/calloc; freed here.
    ByteDataHolder(unsigned char* buffer, size_t length);
    virtual ~ByteDataHolder();

    ByteDataHolder(const ByteDataHolder&) = delete;
    ByteDataHolder& operator=(const ByteDataHolder&) = delete;

    // Copies the bytes when size <= capacity; false and nothing copied otherwise.
    bool CopyTo(unsigned char* destination, size_t capacity) const;
    // True when length equals size and every byte is equal.
    bool Equals(const unsigned char* bytes, size_t length) const;
    // Lower-case hex, two digits per byte, no separators.
    std::string ToHexString() const;

    unsigned char* data;
    size_t size;
};

} // namespace tarn
