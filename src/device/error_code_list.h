#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "common/xml_node.h"
#include "device/error_code.h"

namespace tarn {

// The error-code lists of a definition ("lggrdev:ErrCodeList"), each stored
// under its "Id". Filled while loading, read-only after.
class ErrorCodeList
{
public:
    virtual ~ErrorCodeList() = default;

    // The codes of the list element's "lggrdev:Code" children, in document
    // order; other children are left out. Never empty as a pointer.
    static std::shared_ptr<ErrorCodes> CreateCodes(const XmlNode& element);

    // Stores the codes under the id, replacing an earlier list; an empty
    // list, or none, is not stored.
    void Add(const std::string& id, std::shared_ptr<ErrorCodes> codes);
    // The list stored under the id, or empty.
    std::shared_ptr<ErrorCodes> GetErrorCodes(const std::string& id) const;

private:
    std::unordered_map<std::string, std::shared_ptr<ErrorCodes>> lists_;
};

} // namespace tarn
