#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

// The process-wide table of singleton destroy functions, in creation order.
// Every singleton registers its destroyer when it is created (see
// app/singleton.h). Nothing in the system destroys its singletons: they live
// until the process ends; DestroyAll exists for tests and tools.
class SingletonRegistry
{
public:
    using Destroyer = void (*)();

    static constexpr std::size_t kMaxEntries = 256;

    virtual ~SingletonRegistry() = default;

    // Appends a destroy function. Safe from any thread. False (with an Error
    // line) for a null function or when the table is full.
    static bool Add(Destroyer destroyer);

    // Calls the registered functions from the last to the first, then empties
    // the table. The registry lock is not held while they run, so a destroyer
    // may create or register another singleton.
    static void DestroyAll();

    // Number of registered destroy functions.
    static std::uint32_t GetCount();
};

} // namespace tarn
