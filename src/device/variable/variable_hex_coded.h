#pragma once

#include <cstdint>
#include <string>

#include "device/variable/variableinformation.h"

namespace tarn {

// The shared work of the hexadecimal types of ASCII frames. Their value is
// the hexadecimal number of ReceivedText (cut out of the reply by the ASCII
// walker), cut to the type's width; in requests they write characters.
// ReadValue reads the field's characters from the reply as a decimal number,
// one byte per address. Each type differs only in its Layout row.
class VariableHexCoded : public Variableinformation
{
public:
    struct Layout
    {
        int bytes;          // GetByteSize
        int wireSize;       // characters written and reserved (GetSize)
        int widthBits;      // 8, 16 or 32
        bool isSigned;      // sign of the value at its width
        bool rawByteWrite;  // SetValueInt/Long write the low 8 bits as one byte
        bool lowByteRead;   // ReadValue gives the number's low 8 bits
        bool bitFlag;       // EvaluateErrorCode reports Bit as a flag
    };

    int GetByteSize() const override;
    int GetSize() const override;
    void SetMeasurementData(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                            int baseAddress) const override;
    bool IsEqualValue(const unsigned char* data, size_t length, int baseAddress,
                      const std::string& text) const override;
    bool IsBitSet(const unsigned char* data, size_t length, int baseAddress,
                  const std::string& bitText) const override;
    int SetValueText(const std::string& text, unsigned char* buffer, size_t bufferLength,
                     size_t byteOffset) const override;
    int SetValueInt(int value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const override;
    int SetValueLong(int64_t value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const override;
    // Error -3 when the characters are no decimal number.
    int32_t ReadValue(const unsigned char* data, size_t length, int baseAddress, int* error) const override;
    void EvaluateErrorCode(const unsigned char* data, size_t length, int baseAddress, VariableList& occurring,
                           VariableList& notOccurring, const std::shared_ptr<Variableinformation>& self) override;

    // The hexadecimal number of a received text (at most 7FFFFFFF); false
    // for an empty text or one that is not wholly hexadecimal.
    static bool ParseReceivedHex(const std::string& text, uint32_t* value);
    // A whole decimal integer text; false for an empty text, other
    // characters or overflow.
    static bool ParseDecimalInteger(const std::string& text, int64_t* value);
    // Whether the 1-based bit of bitText (a decimal integer from 1 to
    // widthBits) is set in value.
    static bool TestBit(uint32_t value, int widthBits, const std::string& bitText);

protected:
    VariableHexCoded(const Layout& layout, std::string name, std::string unit, int scaleFactor,
                     std::string measurementId, int address);

private:
    // The received value cut to the type's width, as unsigned bits.
    bool ReceivedBits(uint32_t* bits) const;
    uint32_t Cut(uint64_t bits) const;
    double AsNumber(uint32_t bits) const;
    int WriteNumber(int64_t value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const;

    const Layout& layout_;
};

} // namespace tarn
