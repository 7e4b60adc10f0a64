#pragma once

#include <cstdint>
#include <string>

namespace tarn {

// The RS485 connection of a plant device as its settings entry keeps it:
// interface, address, reply time-out, line mode, expression and delimiter.
class XmlDataRs485Connection
{
public:
    virtual ~XmlDataRs485Connection() = default;

    int GetRs485Interface() const { return rs485Interface_; }
    int GetCommunicationAddress() const { return communicationAddress_; }
    uint32_t GetTimeout() const { return timeout_; }
    int GetRs485Mode() const { return rs485Mode_; }
    int GetExpressionNo() const { return expressionNo_; }
    int GetDelimiterType() const { return delimiterType_; }
    uint32_t GetDelimiterBytes() const { return delimiterBytes_; }

protected:
    // Reads one child element when it is a connection field; false for any
    // other element. Range messages go out under the tag.
    bool ParseConnectionField(const std::string& name, const std::string& text, const std::string& tag);

private:
    int rs485Interface_ = 0;
    int communicationAddress_ = 0;
    uint32_t timeout_ = 0;
    int rs485Mode_ = 0;
    int expressionNo_ = 0;
    int delimiterType_ = 0;
    uint32_t delimiterBytes_ = 0;
};

} // namespace tarn
