/*
 * Copies the four attributes of one code element into an entry with getters only. No text is
 * checked here, so an attribute that is missing simply becomes an empty text.
 */
#include "device/error_code.h"

#include <utility>

#include "device/definition_file_vocabulary.h"

namespace tarn {

ErrorCode::ErrorCode(std::string value, std::string desc, std::string errCode, std::string errLevel)
    : value_(std::move(value)), desc_(std::move(desc)), errCode_(std::move(errCode)), errLevel_(std::move(errLevel))
{
}

std::unique_ptr<ErrorCode> ErrorCode::Create(const XmlNode& element)
{
    if (element.name != kDevTagCode) {
        return nullptr;
    }
    return std::make_unique<ErrorCode>(element.GetAttribute(kDevAttrValue), element.GetAttribute(kDevAttrDesc),
                                       element.GetAttribute(kDevAttrErrCode), element.GetAttribute(kDevAttrErrLevel));
}

} // namespace tarn
