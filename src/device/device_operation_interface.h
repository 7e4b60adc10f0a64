#pragma once

#include <string>

namespace tarn {

class DeviceDefinitionInterface;

// What the device-definition engine asks of the controller of one device while
// it builds a request frame or decodes a reply: the definition, the addresses,
// the output rate, and where decoded values go. Every operation has a default
// that a controller keeps unless it overrides it.
class DeviceOperationInterface
{
public:
    virtual ~DeviceOperationInterface() = default;

    // Receives one decoded value: branch "00"/"01"..., the six-digit item code,
    // the decimal exponent of the value, the value and its unit.
    virtual void SetMeasurementData(const std::string& branchNumber, const std::string& measurementId,
                                    int scaleFactor, double value, const std::string& unit)
    {
        (void)branchNumber;
        (void)measurementId;
        (void)scaleFactor;
        (void)value;
        (void)unit;
    }
    // The same for a value read from an unsigned register of that many bits,
    // where a counter wraps to 0 past its top.
    virtual void SetMeasurementDataOfWidth(const std::string& branchNumber, const std::string& measurementId,
                                           int scaleFactor, double value, const std::string& unit, int registerBits)
    {
        (void)registerBits;
        SetMeasurementData(branchNumber, measurementId, scaleFactor, value, unit);
    }
    // True when the variable at that register address is not to be measured.
    virtual bool IsIgnoreMeasurement(int address) const
    {
        (void)address;
        return false;
    }
    // Permitted output in per cent.
    virtual int GetOutputRate() const { return 100; }
    virtual int GetOutputRateDivisor() const { return 100; }
    virtual int GetOutputRateMultiplier() const { return 100; }
    // Told the limit value written into an output-limit request and its rate.
    virtual void ChangeOutputRateToDevice(int setValue, float rate)
    {
        (void)setValue;
        (void)rate;
    }
    // The loaded definition of the device, not owned; null when there is none.
    virtual DeviceDefinitionInterface* GetDeviceOperation() const { return nullptr; }
    virtual int GetModbusAddress() const { return -1; }
    virtual int GetUnitId() const { return 0; }
    virtual int GetChannelNumber() const { return 0; }
    virtual std::string GetPhysicalId() const { return std::string(); }
};

} // namespace tarn
