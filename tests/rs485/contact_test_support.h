#pragma once

// Set-up shared by the contact and backward-flow tests: the box root, the
// plant and logger settings the contact controller reads, a clean
// contact-library stand-in and backward-flow state, and the open trips.

#include "common/box_fixture.h"
#include "common/xml_node.h"
#include "config/logger_setting_xml_manager.h"
#include "config/system_setting_xml_manager.h"
#include "database/or_history_database.h"
#include "rs485/tarnwick_logger_state_manager.h"
#include "support/test_support.h"

#include <ctif_test.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tarn {
namespace test {

// Plant settings from a fixture, or without a contact list when empty.
inline void UsePlantSettings(const std::string& fixture)
{
    const std::string text = fixture.empty() ? "<logger/>" : ReadTextFile(FixturePath(fixture));
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseText(text))) << fixture;
}

// The relay input numbers of the logger settings (0 for none).
inline void UseRelayInputs(int ovgr, int upr, int rpr)
{
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    ASSERT_TRUE(settings->SetValue(kLoggerSettingOVGRInputContactNumber, std::to_string(ovgr)));
    ASSERT_TRUE(settings->SetValue(kLoggerSettingUPRInputContactNumber, std::to_string(upr)));
    ASSERT_TRUE(settings->SetValue(kLoggerSettingRPRInputContactNumber, std::to_string(rpr)));
}

// The error types of the open trips, oldest first.
inline std::vector<int> OpenTripTypes()
{
    std::vector<std::shared_ptr<OvgrRprHistoryData>> rows;
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistoryNonSetRecoverDate(rows);
    std::vector<int> types;
    for (const auto& row : rows)
        types.push_back(row->error_type);
    return types;
}

// Counts the backward-flow notices; installed for the test's lifetime.
class CountingListener
{
public:
    CountingListener()
    {
        TarnwickLoggerStateManager::SetBackwardFlowChangeListener([this] {
            calls_.fetch_add(1);
            return true;
        });
    }
    ~CountingListener() { TarnwickLoggerStateManager::SetBackwardFlowChangeListener(nullptr); }
    CountingListener(const CountingListener&) = delete;
    CountingListener& operator=(const CountingListener&) = delete;

    int Calls() const { return calls_.load(); }

private:
    std::atomic<int> calls_{0};
};

// A fresh stand-in, state 0 and no trips, the fixture's contacts and the
// default relay inputs (OVGR 2, UPR 4, RPR 3).
class ContactTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ctif_test_reset();
        ResetBackwardFlow();
        ASSERT_NO_FATAL_FAILURE(UsePlantSettings("rs485/contacts.xml"));
        ASSERT_NO_FATAL_FAILURE(UseRelayInputs(2, 4, 3));
    }
    void TearDown() override
    {
        ctif_test_reset();
        ResetBackwardFlow();
    }

    static void ResetBackwardFlow()
    {
        TarnwickLoggerStateManager::GetInstance()->ChangeBackwardFlowState(0);
        ORHistoryDatabase::GetInstance()->DeleteAllORHistory();
    }
};

} // namespace test
} // namespace tarn
