#pragma once

#include <string>

namespace tarn {

// File transfers through the box's SFTP script (logger setting
// SFTPOperationScriptPath). The script gets exactly six arguments: server,
// user, password, operation word, source, destination, each one argument
// that no shell reads. A value that begins with "-" or holds a control
// character is refused before the script runs. Each call blocks until the
// script ends; true when it exits with status 0.
class SftpUtil
{
public:
    virtual ~SftpUtil() = default;

    static bool Put(const std::string& source, const std::string& destination);
    static bool Get(const std::string& source, const std::string& destination);
    // destination is a local folder ending with "/".
    static bool GetAll(const std::string& source, const std::string& destination);

private:
    static bool Run(const std::string& operation, const std::string& source, const std::string& destination);
};

} // namespace tarn
