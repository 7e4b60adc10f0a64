#pragma once

#include <typeindex>
#include <typeinfo>

namespace tarn {
namespace test {

// The dynamic type of what a (smart) pointer points to. typeid is taken of a
// reference: on an expression that calls a function, clang warns that the
// call is made.
template <typename Pointer>
std::type_index DynamicType(const Pointer& pointer)
{
    const auto& object = *pointer;
    return std::type_index(typeid(object));
}

} // namespace test
} // namespace tarn
