#pragma once

namespace tarn {

// Hands the logger settings down to the layers below them: the SD-card
// folder to FileUtil and the log settings to the logs. The application
// calls Install once at start, before it sets up the logs.
class LoggerSettingHooks
{
public:
    static void Install();
};

} // namespace tarn
