#include "config/package_version_util.h"

#include "common/file_util.h"
#include "common/process_runner.h"
#include "config/logger_setting_xml_manager.h"
#include "log/logger_log.h"

#include <Poco/StringTokenizer.h>

#include <fstream>
#include <sstream>

namespace tarn {
namespace {

const std::string kTag = "PackageVersionUtil";
const std::string kDpkg = "/usr/bin/dpkg";
const std::string kInstalledState = "ii";

// Name and version of every installed package, from the listing's second
// and third columns; a later line of the same name wins.
bool ReadInstalled(std::map<std::string, std::string>& installed)
{
    std::string listing;
    if (ProcessRunner::Run(FileUtil::BoxPath(kDpkg), {"-l"}, listing) != 0)
        return false;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, kInstalledState.size(), kInstalledState) != 0)
            continue;
        Poco::StringTokenizer columns(line, " \t", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
        if (columns.count() < 3)
            continue;
        installed[columns[1]] = columns[2];
    }
    return true;
}

} // namespace

int PackageVersionUtil::LoadPackageVersions(std::map<std::string, std::string>& versions)
{
    std::map<std::string, std::string> installed;
    if (!ReadInstalled(installed)) {
        LoggerLog::Info(kTag, "PackageList not found.");
        return -1;
    }
    std::ifstream list(LoggerSettingXmlManager::GetInstance()->GetPackageListFilePath());
    if (!list) {
        LoggerLog::Info(kTag, "Colud not load PackageList.");
        return -1;
    }
    // Each line whole is a name: a trailing blank or carriage return does
    // not match an installed package.
    std::string name;
    while (std::getline(list, name)) {
        auto found = installed.find(name);
        if (found != installed.end())
            versions[name] = found->second;
    }
    return 0;
}

} // namespace tarn
