#include "device/error_code.h"

#include <utility>

namespace tarn {

ErrorCode::ErrorCode(std::string value, std::string desc, std::string errCode, std::string errLevel)
    : value_(std::move(value)), desc_(std::move(desc)), errCode_(std::move(errCode)), errLevel_(std::move(errLevel))
{
}

} // namespace tarn
