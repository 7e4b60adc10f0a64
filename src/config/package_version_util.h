#pragma once

#include <map>
#include <string>

namespace tarn {

// Versions of the installed packages named in the package list file (logger
// setting PackageListFilePath, one package name per line).
class PackageVersionUtil
{
public:
    virtual ~PackageVersionUtil() = default;

    // Sets versions[name] for every listed package that is installed (listing
    // "dpkg -l", lines of state "ii"); names not installed are skipped and
    // other entries of the table are kept. 0 on success; -1, with an Info
    // line, when the listing or the package list cannot be read.
    static int LoadPackageVersions(std::map<std::string, std::string>& versions);
};

} // namespace tarn
