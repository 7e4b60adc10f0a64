#pragma once

#include <string>

#include "device/variable/variableinformation.h"

namespace tarn {

// Type "string": a text field of "Number" registers (two bytes each). Its
// measured value is the number in the received text without its trailing
// unit characters; as an error variable it reports the received text as the
// error code.
class VariableString : public Variableinformation
{
public:
    // No device's reply slot (441 bytes) carries a longer field, so a larger
    // "Number" is a broken definition; the variable factory refuses it.
    static constexpr int kMaxRegisters = 256;

    VariableString(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    // 2 x "Number" when that is from 1 to kMaxRegisters, else 0.
    int GetByteSize() const override;
    void SetMeasurementData(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                            int baseAddress) const override;
    // ReceivedText, or the field read from data when there is none, equals text.
    bool IsEqualValue(const unsigned char* data, size_t length, int baseAddress,
                      const std::string& text) const override;
    bool IsBitSet(const unsigned char* data, size_t length, int baseAddress,
                  const std::string& bitText) const override;
    void EvaluateErrorCode(const unsigned char* data, size_t length, int baseAddress, VariableList& occurring,
                           VariableList& notOccurring, const std::shared_ptr<Variableinformation>& self) override;
    // True when "ErrLevel" or "ErrCodeListId" is set ("ErrCode" comes from the reply).
    bool HasErrorCode() const override;
    std::unique_ptr<Variableinformation> Clone() const override;

    // The field's bytes up to the first zero byte; empty when the field is
    // not wholly inside data.
    std::string ReadString(const unsigned char* data, size_t length, int baseAddress) const;
};

} // namespace tarn
