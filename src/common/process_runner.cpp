#include "common/process_runner.h"

#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

namespace tarn {
namespace {

const std::string kTag = "ProcessRunner";

// A program named by path must be an executable file; a failed exec in the
// child would otherwise look like an ordinary exit status.
bool IsRunnable(const std::string& program)
{
    if (program.empty())
        return false;
    if (program.find('/') == std::string::npos)
        return true;
    try {
        Poco::File file(program);
        return file.exists() && file.isFile() && file.canExecute();
    } catch (const Poco::Exception&) {
        return false;
    }
}

} // namespace

int ProcessRunner::Run(const std::string& program, const std::vector<std::string>& args)
{
    return Launch(program, args, nullptr);
}

int ProcessRunner::Run(const std::string& program, const std::vector<std::string>& args, std::string& output)
{
    output.clear();
    return Launch(program, args, &output);
}

int ProcessRunner::Launch(const std::string& program, const std::vector<std::string>& args, std::string* output)
{
    if (!IsRunnable(program)) {
        LoggerLog::Debug(kTag, "Program not found [" + program + "]");
        return kNotStarted;
    }
    try {
        Poco::Process::Args argv(args.begin(), args.end());
        Poco::Pipe inPipe;
        Poco::Pipe outPipe;
        Poco::ProcessHandle handle =
            Poco::Process::launch(program, argv, &inPipe, output != nullptr ? &outPipe : nullptr, nullptr);
        // The child reads end of file at once instead of our standard input.
        inPipe.close();
        if (output != nullptr) {
            Poco::PipeInputStream stream(outPipe);
            Poco::StreamCopier::copyToString(stream, *output);
        }
        return handle.wait();
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Run failed [" + program + "] [" + e.displayText() + "]");
        return kNotStarted;
    }
}

} // namespace tarn
