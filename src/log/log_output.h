#pragma once

#include <log4cxx/consoleappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/rolling/rollingfileappender.h>

#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tarn {

// One named log4cxx logger with its console and rolling file appenders, as
// shared by the three logs. Until Configure runs, lines go to a console
// appender at INFO. Lines are written from any thread; the appenders'
// own locks serialise them, and the locks here only guard re-configuring
// and keep lines out while a buffered file is written out.
class LogOutput
{
public:
    // "[2024-01-31 12:00:00 UTC] [INFO] message": the time in UTC. "GMT" is
    // the zone name log4cxx knows; it prints the same time as "UTC".
    static const std::string kLinePattern;
    // What the files and the console write; the lines handed to Write are
    // UTF-8 too, whatever the process locale is.
    static const std::string kEncoding;  // "UTF-8"

    struct FileOptions
    {
        std::string path;
        int threshold = 1;
        std::string maxFileSize;
        int maxBackupIndex = 12;
        bool buffered = false;
        int bufferSize = 4096;
    };

    explicit LogOutput(const std::string& loggerName);
    virtual ~LogOutput();

    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

    // Replaces the appenders with a console at consoleThreshold, the file and,
    // when extra is given, a second file. Appenders replaced are closed.
    void Configure(int consoleThreshold, const FileOptions& file, const FileOptions* extra);
    // Threshold of the console and of the first file, both re-activated; the
    // second file keeps its own.
    void SetThreshold(int level);
    // Writes out what the buffered files hold into the files they have open;
    // nothing when not buffered. A file moved or deleted meanwhile is not
    // made anew here.
    void Flush();
    // The text as one printable UTF-8 line of the files (LogText::OneLine),
    // at most LogText::kMaxLineLength bytes with the time and level in front.
    void Write(int level, const std::string& text);
    // The bytes kLinePattern puts in front of a text of the level.
    static std::size_t PrefixLength(int level);

    // 0 DEBUG .. 4 FATAL; any other number is DEBUG (0).
    static int ToLevel(int level);
    static log4cxx::LevelPtr ToLog4cxxLevel(int level);

private:
    static log4cxx::LayoutPtr CreateLayout();
    static std::shared_ptr<log4cxx::ConsoleAppender> CreateConsole(int threshold);
    static std::shared_ptr<log4cxx::rolling::RollingFileAppender> CreateFile(const FileOptions& options);
    static void FlushFile(log4cxx::rolling::RollingFileAppender& file);

    std::mutex mutex_;
    // Shared by every line written, taken alone by a flush: the buffer of a
    // file is not guarded by the appender's lock outside its own writes.
    std::shared_mutex writeMutex_;
    log4cxx::LoggerPtr logger_;
    std::shared_ptr<log4cxx::ConsoleAppender> console_;
    std::shared_ptr<log4cxx::rolling::RollingFileAppender> file_;
    std::shared_ptr<log4cxx::rolling::RollingFileAppender> extra_;
    bool buffered_ = false;
    std::vector<log4cxx::AppenderPtr> retired_;
};

} // namespace tarn
