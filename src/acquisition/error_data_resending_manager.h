#pragma once

#include <atomic>
#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// Sends the status-log rows that never reached the cloud again, every ten
// minutes while logging runs.
class ErrorDataResendingManager
{
public:
    static const std::string kTag; // "ErrorDataResendingManager"

    static ErrorDataResendingManager* GetInstance();
    virtual ~ErrorDataResendingManager();

    ErrorDataResendingManager(const ErrorDataResendingManager&) = delete;
    ErrorDataResendingManager& operator=(const ErrorDataResendingManager&) = delete;

    // Starts the resend timer when none runs.
    void Start();
    // Stops and releases the timer when one runs.
    void Stop();

    bool IsRunning() const;

private:
    friend class SingletonHolder<ErrorDataResendingManager>;
    ErrorDataResendingManager();

    std::atomic<bool> running_{false};
};

} // namespace tarn
