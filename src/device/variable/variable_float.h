#pragma once

#include <cstdint>
#include <string>

#include "device/variable/variableinformation.h"

namespace tarn {

// Type "float": a 4-byte IEEE 754 single-precision field, most significant
// byte first. Unlike the integer types it hands the device a value already
// scaled, in thousandths (scale factor 3).
class VariableFloat : public Variableinformation
{
public:
    VariableFloat(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    int GetByteSize() const override;
    void SetMeasurementData(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                            int baseAddress) const override;
    bool IsEqualValue(const unsigned char* data, size_t length, int baseAddress,
                      const std::string& text) const override;
    int SetValueText(const std::string& text, unsigned char* buffer, size_t bufferLength,
                     size_t byteOffset) const override;
    std::unique_ptr<Variableinformation> Clone() const override;

private:
    bool ReadPattern(const unsigned char* data, size_t length, int baseAddress, uint32_t* pattern) const;
};

} // namespace tarn
