#pragma once

#include "acquisition/contact_change.h"

#include <memory>
#include <vector>

namespace tarn {

// One change of a digital contact input seen by a poll of the contact
// controller. The error manager, which lies below this library, takes it as
// the ContactChange it is.
class InputContactResult : public ContactChange
{
public:
    using ContactChange::ContactChange;
    ~InputContactResult() override = default;
};

using InputContactResultList = std::vector<std::shared_ptr<InputContactResult>>;

} // namespace tarn
