#pragma once

// Test helpers for code that runs box tools: a box root of its own for the
// test process, and the stand-in tools of platform/box installed below it.

#include "common/file_util.h"
#include "support/test_support.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarn {
namespace test {

// Sets TARN_BOX_ROOT to a fresh temporary folder before anything reads it
// (at program start), unless the run already gives one.
inline std::string PrepareBoxRoot()
{
    const char* given = std::getenv("TARN_BOX_ROOT");
    if (given != nullptr && *given != '\0')
        return given;
    static ScopedBoxRoot root;
    return root.Path();
}

inline const std::string kPreparedBoxRoot = PrepareBoxRoot();

// The box root the system under test uses.
inline const std::string& BoxRoot()
{
    return FileUtil::GetBoxRoot();
}

inline std::string StandInSource(const std::string& name)
{
    return std::string(TARN_SOURCE_DIR) + "/platform/box/" + name;
}

// Copies the stand-in to target (folders created) and makes it executable.
inline bool InstallStandIn(const std::string& name, const std::string& target)
{
    if (!WriteTextFile(target, ReadTextFile(StandInSource(name))))
        return false;
    return ::chmod(target.c_str(), 0755) == 0;
}

// Installs the substratecode-generator stand-in at its box place, answering
// with the board code given; run it under ASSERT_NO_FATAL_FAILURE.
inline void InstallBoardCode(const std::string& code)
{
    const std::string generator = BoxRoot() + "/usr/local/bin/substratecode-generator";
    ASSERT_TRUE(InstallStandIn("substratecode-generator", generator));
    ASSERT_TRUE(WriteTextFile(generator + ".code", code + "\n"));
}

// Writes a small shell script and makes it executable.
inline bool WriteScript(const std::string& path, const std::string& body)
{
    if (!WriteTextFile(path, "#!/bin/sh\n" + body))
        return false;
    return ::chmod(path.c_str(), 0755) == 0;
}

// The arguments recorded by the record_call stand-in at path.
inline std::vector<std::string> RecordedArgs(const std::string& path)
{
    std::vector<std::string> args;
    std::string text = ReadTextFile(path + ".args");
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            args.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return args;
}

// True while a process of the group is alive (zombies, which only wait to
// be reaped by whoever adopted them, do not count). Read from /proc.
inline bool GroupIsAlive(pid_t group)
{
    for (Poco::DirectoryIterator it(std::string("/proc")), end; it != end; ++it) {
        const std::string stat = ReadTextFile("/proc/" + it.name() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size())
            continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        long parent = 0;
        long pgrp = 0;
        if ((fields >> state >> parent >> pgrp) && pgrp == group && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

inline void RemoveFile(const std::string& path)
{
    try {
        Poco::File(path).remove(true);
    } catch (...) {
    }
}

} // namespace test
} // namespace tarn
