/*
 * Gathers code entries into lists and keeps them by id, handing out shared pointers instead of
 * copies.
 */
#include "device/error_code_list.h"

#include <utility>

namespace tarn {

std::shared_ptr<ErrorCodes> ErrorCodeList::CreateCodes(const XmlNode& element)
{
    auto codes = std::make_shared<ErrorCodes>();
    for (const auto& child : element.children) {
        if (auto code = ErrorCode::Create(*child)) {
            codes->push_back(std::move(code));
        }
    }
    return codes;
}

void ErrorCodeList::Add(const std::string& id, std::shared_ptr<ErrorCodes> codes)
{
    // Returning before the store means an empty list also leaves an earlier one under the same id
    // in place.
    if (!codes || codes->empty()) {
        return;
    }
    lists_[id] = std::move(codes);
}

std::shared_ptr<ErrorCodes> ErrorCodeList::GetErrorCodes(const std::string& id) const
{
    const auto found = lists_.find(id);
    return found == lists_.end() ? nullptr : found->second;
}

} // namespace tarn
