#pragma once

#include "app/runtime/singleton_registry.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarn {

// Once-only creation of a process-wide singleton.
// Use:  Foo* Foo::GetInstance() { return SingletonHolder<Foo>::Get(); }
// Foo needs a default constructor (make it private and add
// `friend class SingletonHolder<Foo>;`) and a virtual destructor.
//
// Concurrent first calls construct exactly one object; the others wait and
// get the same pointer. A constructor that throws leaves the singleton unset
// and the exception reaches the caller, so a later call tries again. A call
// from inside Foo's own constructor (same thread) throws std::system_error
// (resource_deadlock_would_occur) instead of hanging. The object is
// registered with SingletonRegistry and lives until the process ends.
template <typename T>
class SingletonHolder
{
public:
    static T* Get()
    {
        T* instance = instance_.load(std::memory_order_acquire);
        if (instance != nullptr)
            return instance;
        return Create();
    }

    // The destroyer registered with SingletonRegistry.
    static void Destroy()
    {
        T* instance = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            instance = instance_.exchange(nullptr, std::memory_order_acq_rel);
        }
        delete instance;
    }

private:
    static T* Create()
    {
        // Only the thread holding mutex_ ever stores its own id here, so this
        // test cannot be fooled by another thread.
        if (constructing_.load(std::memory_order_acquire) == std::this_thread::get_id())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        std::lock_guard<std::mutex> lock(mutex_);
        T* instance = instance_.load(std::memory_order_acquire);
        if (instance != nullptr)
            return instance;
        constructing_.store(std::this_thread::get_id(), std::memory_order_release);
        try {
            instance = new T();
        } catch (...) {
            constructing_.store(std::thread::id(), std::memory_order_release);
            throw;
        }
        constructing_.store(std::thread::id(), std::memory_order_release);
        instance_.store(instance, std::memory_order_release);
        SingletonRegistry::Add(&SingletonHolder<T>::Destroy);
        return instance;
    }

    static inline std::atomic<T*> instance_{nullptr};
    static inline std::atomic<std::thread::id> constructing_{};
    static inline std::mutex mutex_;
};

} // namespace tarn
