/*
 * Checks how the contact controller picks its relay inputs, reports input changes and starts trip
 * detections. Settings are stored before a controller is built, so each test sees the values it
 * chose. The change tests set a known mask with SetContactMask, pass the next one to
 * UpdateContactStatus, then look at the captured log, the open trips or the backward-flow state.
 * Settings and log texts number inputs from 1, while mask bits and GetInputContact count from 0,
 * so input n is bit n-1.
 */
#include "rs485/contact/input_contact_controller.h"

#include "rs485/contact/di_do_controller.h"
#include "rs485/contact_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarn {
namespace {

using test::ContactTest;
using test::LogCapture;
using test::OpenTripTypes;

using InputContactControllerTest = ContactTest;

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search resumes one character after the last hit, not after its end, so overlapping
    // matches would count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(InputContactControllerTest, RelayInputsComeFromTheLoggerSettingsWithoutDuplicates)
{
    const std::string ovgrUpr = "OVGR contact input number and UPR contact input number are duplication.";
    const std::string uprRpr = "UPR contact input number and RPR contact input number are duplication.";
    const std::string ovgrRpr = "OVGR contact input number and RPR contact input number are duplication.";
    struct Case
    {
        // The first three are settings numbers from 1, with 0 for none; the next three are the
        // expected indexes from 0, with -1 for none or disabled.
        int ovgr, upr, rpr;
        int ovgrInput, uprInput, rprInput;
        std::vector<std::string> warnings;
    };
    // On a clash OVGR wins over both others and RPR wins over UPR: 2, 3, 3 gives 1, -1, 2. With 2,
    // 2, 2 UPR is already disabled when it would meet RPR, so the UPR/RPR warning is not expected.
    // Equal zeros are no duplicates.
    const std::vector<Case> cases = {
        {2, 4, 3, 1, 3, 2, {}},
        {2, 2, 3, 1, -1, 2, {ovgrUpr}},
        {3, 4, 3, 2, 3, -1, {ovgrRpr}},
        {2, 3, 3, 1, -1, 2, {uprRpr}},
        {2, 2, 2, 1, -1, -1, {ovgrUpr, ovgrRpr}},
        {0, 4, 4, -1, -1, 3, {uprRpr}},
        {0, 0, 0, -1, -1, -1, {}},
        {8, 1, 5, 7, 0, 4, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": OVGR " + std::to_string(c.ovgr) + " UPR " +
                     std::to_string(c.upr) + " RPR " + std::to_string(c.rpr));
        // An ASSERT in a helper leaves only the helper, so this wrapper is needed to stop the test
        // as well.
        ASSERT_NO_FATAL_FAILURE(test::UseRelayInputs(c.ovgr, c.upr, c.rpr));
        // Capture starts before the controller exists, so that messages logged during construction
        // are included.
        LogCapture log;
        InputContactController controller;
        EXPECT_EQ(c.ovgrInput, controller.GetOvgrInput());
        EXPECT_EQ(c.uprInput, controller.GetUprInput());
        EXPECT_EQ(c.rprInput, controller.GetRprInput());
        const std::string& text = log.Text();
        // The total rules out unexpected warnings, and the loop below rules out a missing or
        // repeated one; together they pin the exact set.
        EXPECT_EQ(c.warnings.size(), CountOf(text, "duplication.")) << text;
        for (const std::string& warning : c.warnings)
            EXPECT_EQ(1u, CountOf(text, warning)) << text;
        EXPECT_NE(std::string::npos, text.find("InputContactController OVGR[" + std::to_string(c.ovgrInput) + "] UPR[" +
                                               std::to_string(c.uprInput) + "] RPR[" +
                                               std::to_string(c.rprInput) + "]"))
            << text;
    }
}

TEST_F(InputContactControllerTest, ConfiguredAndEffectiveInputsComeFromThePlantSettings)
{
    // An input that is not configured keeps its place in the table but has number -1 and is not
    // effective.
    struct Case
    {
        int input;
        int number;
        bool effective;
    };
    // The fixture: 1 to 4 effective, 5 not, 16 marked effective; 0 and 17
    // are no inputs.
    const std::vector<Case> cases = {{1, 1, true},   {2, 2, true},  {3, 3, true},   {4, 4, true},
                                     {5, 5, false},  {6, -1, false}, {15, -1, false}, {16, 16, false}};
    InputContactController controller;
    for (size_t i = 0; i < cases.size(); ++i) {
        const InputContactController::InputContact& input = controller.GetInputContact(cases[i].input - 1);
        EXPECT_EQ(cases[i].number, input.number) << "row " << i << " input " << cases[i].input;
        EXPECT_EQ(cases[i].effective, input.effective) << "row " << i << " input " << cases[i].input;
    }
    EXPECT_EQ(0u, controller.GetContactMask());

    ASSERT_NO_FATAL_FAILURE(test::UsePlantSettings(""));
    // A new controller is built because the settings have just changed; without a contact list
    // every index must read as not configured.
    InputContactController unconfigured;
    for (int i = 0; i < InputContactController::kInputCount; ++i)
        EXPECT_EQ(-1, unconfigured.GetInputContact(i).number) << "input " << i + 1;
}

TEST_F(InputContactControllerTest, ChangesOfConfiguredEffectiveInputsAreReportedAsOneList)
{
    // No relay inputs, so that only the reports run.
    ASSERT_NO_FATAL_FAILURE(test::UseRelayInputs(0, 0, 0));
    struct Case
    {
        std::uint32_t stored;
        std::uint32_t next;
        std::vector<std::string> reported;
    };
    // Bits that differ between the two masks are the changes: 0x0001 to 0x0004 clears bit 0 and
    // sets bit 2, giving 1-OFF and 3-ON. In the last row bits 4 and 15 also change, but only input
    // 4 may appear.
    const std::vector<Case> cases = {
        {0x0000, 0x0005, {"[1-ON]", "[3-ON]"}},
        {0x0005, 0x0000, {"[1-OFF]", "[3-OFF]"}},
        {0x0001, 0x0004, {"[1-OFF]", "[3-ON]"}},
        {0x0000, 0x0010, {}},               // input 5 is not effective
        {0x0000, 0x0020, {}},               // input 6 is not configured
        {0x0000, 0x8000, {}},               // input 16 is never reported
        {0x000F, 0x000F, {}},               // nothing changed
        {0x8010, 0x0008, {"[4-ON]"}},
    };
    DiDoController dido;
    InputContactController* controller = dido.GetContactController();
    ASSERT_NE(nullptr, controller);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i));
        // Sets the starting mask afresh, so a row does not depend on the one before although all
        // share one controller.
        controller->SetContactMask(c.stored);
        LogCapture log;
        controller->UpdateContactStatus(c.next, &dido);
        // The new mask is stored even when no change is reported; otherwise the same difference
        // would turn up again on the next update.
        EXPECT_EQ(c.next, controller->GetContactMask());
        const std::string& text = log.Text();
        if (c.reported.empty()) {
            EXPECT_EQ(std::string::npos, text.find("InputContactChange")) << text;
            continue;
        }
        EXPECT_NE(std::string::npos, text.find("InputContactChange list size:" + std::to_string(c.reported.size())))
            << text;
        size_t from = 0;
        for (const std::string& change : c.reported) {
            // Searching from the previous hit checks the order, lowest input first. After a miss
            // the position stays put, so the remaining changes are still checked.
            const size_t at = text.find("output contact changed " + change + ".", from);
            EXPECT_NE(std::string::npos, at) << change << " in order in\n" << text;
            from = at == std::string::npos ? from : at;
        }
        EXPECT_EQ(c.reported.size(), CountOf(text, "output contact changed")) << text;
    }
}

TEST_F(InputContactControllerTest, ARelayDropStartsTheDetectionOfItsKind)
{
    // Default relay inputs: OVGR 2 (bit 1), RPR 3 (bit 2), UPR 4 (bit 3).
    struct Case
    {
        std::uint32_t stored;
        std::uint32_t next;
        std::vector<int> trips;
        int state;
        std::string debug;
    };
    // A falling bit opens a trip, of type 1 for OVGR, 2 for RPR and 3 for UPR; a rising bit only
    // logs. With several trips the state is the lowest type, not the last one detected: 0xE to 0x0
    // opens 1, 3, 2 and ends in state 1.
    const std::vector<Case> cases = {
        {0x2, 0x0, {1}, 1, ""},
        {0x0, 0x2, {}, 0, "CheckOvgrSwitchStateInput OVGR. Num:2"},
        {0x8, 0x0, {3}, 3, ""},
        {0x0, 0x8, {}, 0, "CheckUprSwitchStateInput UPR. Num:4"},
        {0x4, 0x0, {2}, 2, ""},
        {0x0, 0x4, {}, 0, "CheckRprSwitchState Input RPR. Num:3"},
        // UPR and RPR in one tick: both are detected, in check order.
        {0xC, 0x0, {3, 2}, 2, ""},
        {0xE, 0x0, {1, 3, 2}, 1, ""},
        {0xE, 0xE, {}, 0, ""},
        {0x1, 0x0, {}, 0, ""}, // input 1 is no relay
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i));
        // SetUp runs once per test, not per row, so trips and state left by the previous row must
        // be cleared here.
        ctif_test_reset();
        ResetBackwardFlow();
        // Declared outside the inner block so that it still captures what the detections log while
        // the controller is being destroyed.
        LogCapture log;
        {
            DiDoController dido;
            InputContactController* controller = dido.GetContactController();
            controller->SetContactMask(c.stored);
            controller->UpdateContactStatus(c.next, &dido);
        } // the destructor waits for the detections
        EXPECT_EQ(c.trips, OpenTripTypes());
        EXPECT_EQ(c.state, TarnwickLoggerStateManager::GetInstance()->GetBackwardFlowState());
        if (!c.debug.empty())
            EXPECT_TRUE(log.Contains(c.debug)) << log.Text();
        else
            EXPECT_FALSE(log.Contains("SwitchState")) << log.Text();
    }
}

// With UPR disabled as a duplicate of OVGR, the UPR check never runs.
TEST_F(InputContactControllerTest, ADuplicateRelayInputIsCheckedOnceAsOvgr)
{
    ASSERT_NO_FATAL_FAILURE(test::UseRelayInputs(2, 2, 3));
    {
        DiDoController dido;
        InputContactController* controller = dido.GetContactController();
        controller->SetContactMask(0x2);
        controller->UpdateContactStatus(0x0, &dido);
    }
    // Comparing the whole list also proves that no second trip of type 3 was opened for the shared
    // input.
    EXPECT_EQ(std::vector<int>{1}, OpenTripTypes());
}

} // namespace
} // namespace tarn
