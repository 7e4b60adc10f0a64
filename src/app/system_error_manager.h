#pragma once

#include <mutex>
#include <set>
#include <string>

namespace tarn {

template <typename T>
class SingletonHolder;

// The errors of the logger box as a whole (abnormal restart, failed file
// operation, database error, unusable SD card), each reported at most once
// per run to the error manager as a record of level "8". Never cleared.
// The detect operations may be called from any thread; the first detection
// of a code wins even when two threads detect it at once.
class SystemErrorManager
{
public:
    static const std::string kTag;                   // "SystemErrorManager"
    static const std::string kAbnormalRestart;       // "AbnormalRestart"
    static const std::string kFileOperationError;    // "FileOperationError"
    static const std::string kDBError;               // "DBError"
    static const std::string kSDCardError;           // "SDCardError"

    static SystemErrorManager* GetInstance();
    virtual ~SystemErrorManager();

    SystemErrorManager(const SystemErrorManager&) = delete;
    SystemErrorManager& operator=(const SystemErrorManager&) = delete;

    // Makes this manager the receiver of the system errors that low-level
    // code reports through SystemErrorHook, and delivers those reported so
    // far. Call once at start-up, when the application object exists: the
    // reports end in the error manager, which queues jobs on it.
    static void InstallHook();

    void DetectAbnormalRestart();
    void DetectFileOperationError();
    void DetectDBError();
    void DetectSDCardError();

    // Hands one record of the code to the error manager: level "8", the
    // plant's logger id (the board code when there is none) as physical id.
    void RaiseSystemError(const std::string& errorCode);

protected:
    // The system uses GetInstance; tests build their own objects.
    SystemErrorManager();

private:
    friend class SingletonHolder<SystemErrorManager>;

    // Raises the code unless it was raised before in this run.
    void Detect(const std::string& errorCode, const std::string& warning);

    std::mutex mutex_;
    std::set<std::string> raised_;
};

} // namespace tarn
