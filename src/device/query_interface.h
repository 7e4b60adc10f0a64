#pragma once

#include <string>

namespace tarn {

// What a request field reads from the query it is built for (function code,
// register address and count, data to write). Query implements it.
class QueryInterface
{
public:
    virtual ~QueryInterface() = default;

    virtual std::string GetQueryId() const = 0;
    virtual std::string GetFunction() const = 0;
    virtual int GetAddress() const = 0;
    virtual int GetAddressOffset() const = 0;
    // Register count.
    virtual int GetNumber() const = 0;
    virtual std::string GetWriteData() const = 0;
};

} // namespace tarn
