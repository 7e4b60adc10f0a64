#pragma once

// The running logger driven as a client on the LAN drives it: commandRequests
// POSTed with curl, file transfers through the SFTP stand-in that really
// copies files.

#include "app/process/logger_process.h"
#include "common/box_fixture.h"
#include "common/process_runner.h"

#include <Poco/File.h>

#include <string>

namespace tarn {
namespace test {

// Puts the copying SFTP stand-in at the script path of the box, with its
// server folder and the folders the transfers use; the server folder, ""
// when the stand-in could not be put there.
inline std::string InstallCopyingSftp(LoggerBox& box, const std::string& scriptPath)
{
    if (!InstallStandIn("sftp_copy", scriptPath))
        return std::string();
    const std::string server = scriptPath + ".server";
    for (const std::string& folder : {server, box.Path("/tmp"), box.DeviceXmlDirectory(), box.LogDirectory()})
        Poco::File(folder).createDirectories();
    return server;
}

// POSTs the request, written into inFile, with curl; the reply goes into
// outFile. curl's exit code (-1 when the request could not be written).
inline int CurlPost(const std::string& url, const std::string& request, const std::string& inFile,
                    const std::string& outFile)
{
    if (!WriteTextFile(inFile, request))
        return -1;
    return ProcessRunner::Run("/usr/bin/timeout", {"120", "/usr/bin/curl", "-s", "-S", "--max-time", "100", "-o",
                                                   outFile, "-H", "Content-Type: text/xml", "--data-binary",
                                                   "@" + inFile, url + "/"});
}

} // namespace test
} // namespace tarn
