#include "log/log_output.h"

#include "log/log_text.h"

#include <log4cxx/helpers/pool.h>
#include <log4cxx/helpers/writer.h>
#include <log4cxx/level.h>
#include <log4cxx/patternlayout.h>

#include <array>
#include <exception>
#include <vector>

namespace tarn {

const std::string LogOutput::kLinePattern = "[%d{yyyy-MM-dd HH:mm:ss}{GMT} UTC] [%p] %m%n";
const std::string LogOutput::kEncoding = "UTF-8";

namespace {

constexpr int kInfo = 1;

} // namespace

LogOutput::LogOutput(const std::string& loggerName)
    : logger_(log4cxx::Logger::getLogger(loggerName))
{
    // Lines reach only this logger's own appenders, whatever the root has.
    logger_->setAdditivity(false);
    console_ = CreateConsole(kInfo);
    logger_->addAppender(console_);
}

LogOutput::~LogOutput() = default;

int LogOutput::ToLevel(int level)
{
    return (level >= 0 && level <= 4) ? level : 0;
}

log4cxx::LevelPtr LogOutput::ToLog4cxxLevel(int level)
{
    switch (ToLevel(level)) {
    case 1:
        return log4cxx::Level::getInfo();
    case 2:
        return log4cxx::Level::getWarn();
    case 3:
        return log4cxx::Level::getError();
    case 4:
        return log4cxx::Level::getFatal();
    default:
        return log4cxx::Level::getDebug();
    }
}

std::size_t LogOutput::PrefixLength(int level)
{
    // "[" date and time " UTC] [" level "] ", as kLinePattern writes them;
    // worked out once, not at every line.
    static const std::array<std::size_t, 5> kLengths = [] {
        const std::size_t timeAndBrackets = std::string("[yyyy-MM-dd HH:mm:ss UTC] [] ").size();
        std::array<std::size_t, 5> lengths{};
        for (int each = 0; each < 5; ++each)
            lengths[static_cast<std::size_t>(each)] = timeAndBrackets + ToLog4cxxLevel(each)->toString().size();
        return lengths;
    }();
    return kLengths[static_cast<std::size_t>(ToLevel(level))];
}

log4cxx::LayoutPtr LogOutput::CreateLayout()
{
    return std::make_shared<log4cxx::PatternLayout>(kLinePattern);
}

std::shared_ptr<log4cxx::ConsoleAppender> LogOutput::CreateConsole(int threshold)
{
    auto console = std::make_shared<log4cxx::ConsoleAppender>(CreateLayout());
    console->setEncoding(kEncoding);
    console->setThreshold(ToLog4cxxLevel(threshold));
    log4cxx::helpers::Pool pool;
    console->activateOptions(pool);
    return console;
}

std::shared_ptr<log4cxx::rolling::RollingFileAppender> LogOutput::CreateFile(const FileOptions& options)
{
    auto file = std::make_shared<log4cxx::rolling::RollingFileAppender>();
    file->setLayout(CreateLayout());
    file->setEncoding(kEncoding);
    file->setFile(options.path);
    file->setMaxFileSize(options.maxFileSize);
    file->setMaxBackupIndex(options.maxBackupIndex);
    file->setThreshold(ToLog4cxxLevel(options.threshold));
    file->setBufferedIO(options.buffered);
    if (options.buffered)
        file->setBufferSize(options.bufferSize);
    log4cxx::helpers::Pool pool;
    file->activateOptions(pool);
    return file;
}

void LogOutput::Configure(int consoleThreshold, const FileOptions& file, const FileOptions* extra)
{
    auto console = CreateConsole(consoleThreshold);
    auto mainFile = CreateFile(file);
    std::shared_ptr<log4cxx::rolling::RollingFileAppender> extraFile;
    if (extra != nullptr)
        extraFile = CreateFile(*extra);

    std::vector<log4cxx::AppenderPtr> replaced;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const log4cxx::AppenderPtr& old : {log4cxx::AppenderPtr(console_), log4cxx::AppenderPtr(file_),
                                                log4cxx::AppenderPtr(extra_)}) {
            if (old)
                replaced.push_back(old);
        }
        logger_->removeAllAppenders();
        console_ = console;
        file_ = mainFile;
        extra_ = extraFile;
        buffered_ = file.buffered;
        logger_->addAppender(console_);
        logger_->addAppender(file_);
        if (extra_)
            logger_->addAppender(extra_);
    }
    for (const log4cxx::AppenderPtr& old : replaced)
        old->close();
    // Destroying a rolling file appender of log4cxx 1.0 frees one of its
    // parts with the wrong size, so replaced appenders are kept, closed.
    // Only a second start replaces appenders.
    std::lock_guard<std::mutex> lock(mutex_);
    retired_.insert(retired_.end(), replaced.begin(), replaced.end());
}

void LogOutput::SetThreshold(int level)
{
    log4cxx::LevelPtr threshold = ToLog4cxxLevel(level);
    log4cxx::helpers::Pool pool;
    std::lock_guard<std::mutex> lock(mutex_);
    console_->setThreshold(threshold);
    console_->activateOptions(pool);
    if (file_) {
        file_->setThreshold(threshold);
        file_->activateOptions(pool);
    }
}

void LogOutput::FlushFile(log4cxx::rolling::RollingFileAppender& file)
{
    // Through the open writer: re-activating the appender would open its
    // path again and so create an empty file where the log was moved away.
    const log4cxx::helpers::WriterPtr writer = file.getWriter();
    if (!writer)
        return;
    try {
        log4cxx::helpers::Pool pool;
        writer->flush(pool);
    } catch (const std::exception&) {
        // A flush that fails loses nothing the next write would keep.
    }
}

void LogOutput::Flush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_lock<std::shared_mutex> noLines(writeMutex_);
    if (!buffered_)
        return;
    if (file_)
        FlushFile(*file_);
    if (extra_)
        FlushFile(*extra_);
}

// log4cxx keeps its text as UTF-8 here, so lines are handed over as they
// are. Its std::string entry would decode them by the process locale, which
// turns every non-ASCII character into "?" under LC_ALL=POSIX.
static_assert(LOG4CXX_LOGCHAR_IS_UTF8, "log lines are UTF-8 text");

void LogOutput::Write(int level, const std::string& text)
{
    // Every line of every log passes here: none is longer than the bound,
    // spreads over more than one line of the file or holds a byte that is
    // not printable UTF-8, whoever built it and whatever a device sent.
    const std::size_t room = LogText::kMaxLineLength - PrefixLength(level);
    const bool fits = LogText::FitsOneLine(text, room);
    const std::string bounded = fits ? std::string() : LogText::OneLine(text, room);
    const std::string& line = fits ? text : bounded;
    std::shared_lock<std::shared_mutex> lines(writeMutex_);
    try {
        logger_->forcedLogLS(ToLog4cxxLevel(level), line, log4cxx::spi::LocationInfo::getLocationUnavailable());
    } catch (const std::exception&) {
        // Writing a line never fails for the caller.
    }
}

} // namespace tarn
