/*
 * Pins the table that gives each backward-flow state a priority and two flags. GetPriority takes
 * the state as an argument, while the other getters answer for the state last stored by
 * SetCurrentState, so each row stores its state first.
 */
#include "rs485/backward_flow_state_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarn {
namespace {

TEST(BackwardFlowStateTable, EachStateHasItsPriorityAndFlags)
{
    struct Case
    {
        int state;
        int priority;
        bool pcsCommand;
        bool outputControl;
    };
    const std::vector<Case> cases = {
        {0, 100, true, true}, {1, 10, false, false}, {2, 20, false, false}, {3, 30, true, false}};
    BackwardFlowStateTable table;
    // Checked before the loop, which overwrites the state a new table starts in.
    EXPECT_EQ(0, table.GetCurrentState());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        table.SetCurrentState(c.state);
        EXPECT_EQ(c.priority, table.GetPriority(c.state)) << "row " << i << " state " << c.state;
        EXPECT_EQ(c.priority, table.GetCurrentPriority()) << "row " << i;
        EXPECT_EQ(c.pcsCommand, table.IsPcsCommandState()) << "row " << i;
        EXPECT_EQ(c.outputControl, table.IsOutputControlAllowed()) << "row " << i;
    }
}

// A number that is no state (an implausible stored trip) never wins.
TEST(BackwardFlowStateTable, ANumberThatIsNoStateHasNoPriorityAndNoFlags)
{
    BackwardFlowStateTable table;
    for (int state : {-1, 4, 7}) {
        EXPECT_FALSE(BackwardFlowStateTable::IsState(state)) << state;
        // The lower number wins: 10 for state 1 beats 20 and 30, and anything above the 100 of
        // state 0 loses to all four.
        EXPECT_GT(table.GetPriority(state), table.GetPriority(0)) << state;
        table.SetCurrentState(state);
        EXPECT_FALSE(table.IsPcsCommandState()) << state;
        EXPECT_FALSE(table.IsOutputControlAllowed()) << state;
    }
}

} // namespace
} // namespace tarn
