// Compiled into every test binary: the folders and logs read the logger
// settings through hooks that the application installs at start; tests get
// the same from the first moment.
#include "config/logger_setting_hooks.h"

namespace {

[[maybe_unused]] const bool g_hooksInstalled = (tarn::LoggerSettingHooks::Install(), true);

} // namespace
