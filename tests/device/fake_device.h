/*
 * Lets a test set a device's answers through public fields and read back what was reported to it.
 * The getters return the current field values, so a test may change them between calls.
 * Measurements and rate changes are appended in call order and are not cleared here, so a test
 * that wants a clean record creates a new device. The device points to whichever definition the
 * test assigns, either the simple one here or a loaded one.
 */
#pragma once

// Stand-ins for the device controller, a loaded definition and a query, for
// the tests of the device-definition engine. Each records what it is handed.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device/device_definition_interface.h"
#include "device/device_operation_interface.h"
#include "device/query_interface.h"

namespace tarn {
namespace test {

// Filled by brace initialisation in the device below, so the order of the fields matters: swapping
// the two strings would still compile and mix up the values.
struct ReportedValue
{
    std::string branchNumber;
    std::string measurementId;
    int scaleFactor = 0;
    double value = 0.0;
    std::string unit;
    int registerBits = 0; // the unsigned register's width, 0 for none
};

struct RateChange
{
    int setValue = 0;
    float rate = 0.0f;
};

// Answers only the text settings. Every lookup of a query, a response or the variables gives null,
// so code that needs those must be given a loaded definition instead.
class FakeDefinition : public DeviceDefinitionInterface
{
public:
    std::string GetRS485Mode() const override { return rs485Mode; }
    std::string GetErrorCheck() const override { return errorCheck; }
    std::string GetExpressionNo() const override { return expressionNo; }
    std::shared_ptr<QueryInfo> GetQueryInfo(const std::string&) const override { return nullptr; }
    std::shared_ptr<ResponseInfo> GetResponseInfo(int) const override { return nullptr; }
    Variables* GetVariables() const override { return nullptr; }

    std::string rs485Mode = "ModbusRTU";
    std::string errorCheck;
    std::string expressionNo;
};

// Starts out usable with address 1, channel 1 and an output rate of 100, but without a definition.
class FakeDevice : public DeviceOperationInterface
{
public:
    void SetMeasurementData(const std::string& branchNumber, const std::string& measurementId, int scaleFactor,
                            double value, const std::string& unit) override
    {
        // The width is left out and keeps its default of 0, which shows a test that the value
        // arrived through this call and not with a register width.
        values.push_back({branchNumber, measurementId, scaleFactor, value, unit});
    }
    void SetMeasurementDataOfWidth(const std::string& branchNumber, const std::string& measurementId,
                                   int scaleFactor, double value, const std::string& unit, int registerBits) override
    {
        values.push_back({branchNumber, measurementId, scaleFactor, value, unit, registerBits});
    }
    bool IsIgnoreMeasurement(int address) const override { return ignoredAddresses.count(address) > 0; }
    int GetOutputRate() const override { return outputRate; }
    int GetOutputRateDivisor() const override
    {
        // Tests whether a value was set, not whether it is nonzero: a divisor set to 0 is returned
        // as 0, and only an unset one falls back to the interface's own default.
        return divisor ? *divisor : DeviceOperationInterface::GetOutputRateDivisor();
    }
    int GetOutputRateMultiplier() const override
    {
        return multiplier ? *multiplier : DeviceOperationInterface::GetOutputRateMultiplier();
    }
    void ChangeOutputRateToDevice(int setValue, float rate) override { rateChanges.push_back({setValue, rate}); }
    DeviceDefinitionInterface* GetDeviceOperation() const override { return definition; }
    int GetModbusAddress() const override { return modbusAddress; }
    int GetUnitId() const override { return unitId; }
    int GetChannelNumber() const override { return channelNumber; }
    std::string GetPhysicalId() const override { return physicalId; }

    // What the device answers.
    int modbusAddress = 1;
    int unitId = 0;
    int channelNumber = 1;
    std::string physicalId = "0101";
    int outputRate = 100;
    std::optional<int> divisor;
    std::optional<int> multiplier;
    std::set<int> ignoredAddresses;
    // Not owned. The test keeps the definition alive for as long as the device is used.
    DeviceDefinitionInterface* definition = nullptr;

    // What the device was handed.
    std::vector<ReportedValue> values;
    std::vector<RateChange> rateChanges;
};

// A query with fixed fields and no parsing behind it. With the defaults it describes function 3 at
// address 0 with a count of 0, so a test sets at least the number when the length matters.
class FakeQuery : public QueryInterface
{
public:
    std::string GetQueryId() const override { return queryId; }
    std::string GetFunction() const override { return function; }
    int GetAddress() const override { return address; }
    int GetAddressOffset() const override { return addressOffset; }
    int GetNumber() const override { return number; }
    std::string GetWriteData() const override { return writeData; }

    std::string queryId = "1";
    std::string function = "3";
    int address = 0;
    int addressOffset = 0;
    int number = 0;
    std::string writeData;
};

} // namespace test
} // namespace tarn
