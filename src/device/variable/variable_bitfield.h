#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/variable/variableinformation.h"

namespace tarn {

// The shared work of the one- and two-byte status fields of register frames.
// A field holds the bits that belong to it, answers bit tests on its value
// and reports each bit as an occurring or not-occurring error record. It
// never reports a measured value and never writes into a request.
class VariableBitfield : public Variableinformation
{
public:
    using BitList = std::vector<std::shared_ptr<VariableBit>>;

    int GetByteSize() const override;
    bool IsEqualValue(const unsigned char* data, size_t length, int baseAddress,
                      const std::string& text) const override;
    bool IsBitSet(const unsigned char* data, size_t length, int baseAddress,
                  const std::string& bitText) const override;
    void EvaluateErrorCode(const unsigned char* data, size_t length, int baseAddress, VariableList& occurring,
                           VariableList& notOccurring, const std::shared_ptr<Variableinformation>& self) override;
    void AddBitVariable(const std::shared_ptr<VariableBit>& bit) override;
    // True when one of the field's bits is an error variable; the field's
    // own attributes do not count.
    bool HasErrorCode() const override;

    const BitList& GetBitVariables() const { return bits_; }

protected:
    VariableBitfield(int bytes, std::string name, std::string unit, int scaleFactor, std::string measurementId,
                     int address);

private:
    // The field's value (big-endian for two bytes); false when the field is
    // not wholly inside data.
    bool ReadField(const unsigned char* data, size_t length, int baseAddress, uint16_t* value) const;

    const int bytes_;
    BitList bits_;
};

} // namespace tarn
