#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/xml_node.h"

namespace tarn {

// One entry of an error-code list of a device definition: the field value
// that signals the error, and the code, level and description reported.
class ErrorCode
{
public:
    ErrorCode(std::string value, std::string desc, std::string errCode, std::string errLevel);
    virtual ~ErrorCode() = default;

    // Empty unless the element is "lggrdev:Code"; a missing attribute gives
    // an empty text.
    static std::unique_ptr<ErrorCode> Create(const XmlNode& element);

    const std::string& GetValue() const { return value_; }
    const std::string& GetDesc() const { return desc_; }
    const std::string& GetErrCode() const { return errCode_; }
    const std::string& GetErrLevel() const { return errLevel_; }

private:
    std::string value_;
    std::string desc_;
    std::string errCode_;
    std::string errLevel_;
};

// An error-code list, in document order, shared by the variables that use it.
using ErrorCodes = std::vector<std::shared_ptr<ErrorCode>>;

} // namespace tarn
