#pragma once

#include <functional>

namespace tarn {

// Lets low-level code (files, XML, settings) report a system error before the
// service that records system errors exists. Reports made before a reporter
// is installed are queued, each kind at most once, and delivered when it is.
// The hook never calls into a singleton itself; the reporter runs on the
// reporting thread with no hook lock held, so install one only once the
// services it calls exist.
class SystemErrorHook
{
public:
    enum class Kind { AbnormalRestart, FileOperation, Database, SdCard };

    virtual ~SystemErrorHook() = default;

    // Never blocks on, or calls into, a singleton under construction.
    static void Report(Kind kind);

    // Installed at start-up; delivers the reports queued before it.
    // SetReporter(nullptr) uninstalls.
    static void SetReporter(std::function<void(Kind)> reporter);
};

} // namespace tarn
