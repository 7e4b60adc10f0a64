#pragma once

#include "fake_cloud/fake_cloud.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn {
namespace test {

// Makes every record layout violation that a cloud stand-in of this test
// program sees fail the test that runs. Returns true, for a static
// initialiser.
inline bool InstallRecordLayoutGuard()
{
    FakeCloud::SetViolationHandler([](int number, const std::string& command, const std::string& text) {
        ADD_FAILURE() << "the cloud stand-in took request " << number << " (" << command
                      << ") out of the record layout: " << text;
    });
    return true;
}

} // namespace test
} // namespace tarn
