#pragma once

#include <memory>
#include <string>

namespace tarn {

class QueryInfo;
class ResponseInfo;
class Variables;

// What the engine's frame builders, walkers and variables ask of one loaded
// device definition while a device is polled. DeviceOperation implements it;
// a device controller may override GetDeviceOperation with a covariant
// DeviceOperation* so that its own code reaches the whole definition.
class DeviceDefinitionInterface
{
public:
    virtual ~DeviceDefinitionInterface() = default;

    // The protocol name: "ModbusRTU", "ModbusTCP" or "ASCII".
    virtual std::string GetRS485Mode() const = 0;
    // The check-code name handed to the frame protocols.
    virtual std::string GetErrorCheck() const = 0;
    // "Hex" makes request fields read the query's function text as hexadecimal.
    virtual std::string GetExpressionNo() const = 0;
    // The request layout stored under the query id text, or empty.
    virtual std::shared_ptr<QueryInfo> GetQueryInfo(const std::string& queryId) const = 0;
    // The reply layout of that response id, or empty.
    virtual std::shared_ptr<ResponseInfo> GetResponseInfo(int responseId) const = 0;
    // The definition's single variables; may be null.
    virtual Variables* GetVariables() const = 0;
};

} // namespace tarn
