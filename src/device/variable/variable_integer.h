#pragma once

#include <cstdint>
#include <string>

#include "device/variable/number_text.h"
#include "device/variable/variableinformation.h"

namespace tarn {

// The shared work of the integer field types of register frames. Each type
// differs only in its Layout row: width, sign, word order, how its number
// texts and masks are read, and which operations it answers. Fields are in
// network order, located with two bytes per register address.
class VariableInteger : public Variableinformation
{
public:
    enum class IndexRule
    {
        kNone,   // no error evaluation
        kInt32,  // "Index" read with StringUtil::ToInt
        kInt64,  // "Index" read with StringUtil::ToInt64
    };

    struct Layout
    {
        int bytes;
        bool isSigned;                 // sign of the field's value
        bool wordSwapped;              // low 16-bit word first
        NumberText::Range textRange;   // reach of number texts
        bool lenientText;              // characters after a number are ignored
        int compareBits;               // width number texts are cut to when compared
        bool compareSigned;
        bool registerMask;             // "bitmask" read as a 16-bit register mask
        bool measured;                 // reports values, compares and tests bits
        int readValueBytesPerAddress;  // ReadValue locates the field this way
        bool rawIntWrite;              // SetValueInt/Long write the value's low bytes
        IndexRule indexRule;
    };

    int GetByteSize() const override;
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
    int32_t ReadValue(const unsigned char* data, size_t length, int baseAddress, int* error) const override;
    void EvaluateErrorCode(const unsigned char* data, size_t length, int baseAddress, VariableList& occurring,
                           VariableList& notOccurring, const std::shared_ptr<Variableinformation>& self) override;

protected:
    VariableInteger(const Layout& layout, std::string name, std::string unit, int scaleFactor,
                    std::string measurementId, int address);

    // The field's bits, zero-extended; false with *error -1 or -2 when the
    // field is not wholly inside data.
    bool ReadBits(const unsigned char* data, size_t length, int baseAddress, uint64_t* bits, int* error) const;

private:
    uint64_t Decode(const unsigned char* field) const;
    void Encode(uint64_t bits, unsigned char* field) const;
    bool ParseMask(const std::string& text, uint64_t* mask) const;
    // A compare value or bit number; one that is no number of the type is logged once.
    bool ParseCompareText(const std::string& text, uint64_t* number) const;
    int WriteRaw(int64_t value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const;
    // True when the field's value equals the number given as bits, cut to
    // the type's compare width.
    bool Matches(uint64_t fieldBits, uint64_t numberBits) const;

    const Layout& layout_;
};

} // namespace tarn
