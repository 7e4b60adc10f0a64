/*
 * Checks the controller that walks a fixed list of operation ids in a circle. One position drives
 * it: NextOperation returns the id there and moves on, wrapping after the last, and the error
 * flags are set at that same position. Passes and practices are counted separately, each with its
 * own reset.
 */
#include "rs485/operation_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

// Turns a list into text such as [1,2,3], or [] when empty, so a failed comparison prints both
// sequences in full.
std::string Ids(const std::vector<int>& ids)
{
    std::string text;
    for (int id : ids) {
        text += (text.empty() ? "" : ",") + std::to_string(id);
    }
    return "[" + text + "]";
}

// The ids a walk gives and the pass count after each call.
TEST(OperationControllerTest, WalksTheSequenceInOrderAndCountsPasses)
{
    struct Row
    {
        std::vector<int> operations;
        int calls;
        std::vector<int> expectedIds;
        std::vector<int> expectedPasses;
    };
    // A pass counts as soon as the last id is returned, not when the first comes round again. For
    // {5, 1} the counts after four calls are 0, 1, 1, 2, and a single id completes a pass on each
    // call.
    const std::vector<Row> rows = {
        {{1, 2, 3}, 5, {1, 2, 3, 1, 2}, {0, 0, 1, 1, 1}},
        {{7}, 3, {7, 7, 7}, {1, 2, 3}},
        {{5, 1}, 4, {5, 1, 5, 1}, {0, 1, 1, 2}},
        // No operation ids: no next operation, and no pass ever completes.
        {{}, 2, {-1, -1}, {0, 0}},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        OperationController controller(row.operations);
        std::vector<int> ids;
        std::vector<int> passes;
        for (int call = 0; call < row.calls; ++call) {
            ids.push_back(controller.NextOperation());
            passes.push_back(controller.GetPassCount());
        }
        EXPECT_EQ(Ids(ids), Ids(row.expectedIds)) << "row " << i << " operations " << Ids(row.operations);
        EXPECT_EQ(Ids(passes), Ids(row.expectedPasses)) << "row " << i << " operations " << Ids(row.operations);
        EXPECT_EQ(Ids(controller.GetOperationIds()), Ids(row.operations)) << "row " << i;
    }
}

TEST(OperationControllerTest, RestartSequenceBeginsAgainAtTheFirstOperation)
{
    OperationController controller({1, 2, 3});
    controller.NextOperation();
    controller.NextOperation();
    controller.NextOperation();
    controller.NextOperation();
    EXPECT_EQ(controller.GetPassCount(), 1);
    // Restarting also returns the first id and moves past it, so the next call gives 2, not 1.
    EXPECT_EQ(controller.RestartSequence(), 1);
    EXPECT_EQ(controller.NextOperation(), 2);
    // Clears the count but leaves the position alone: the walk goes on with 3, which is the last
    // id and completes a pass again.
    controller.ResetPassCount();
    EXPECT_EQ(controller.GetPassCount(), 0);
    EXPECT_EQ(controller.NextOperation(), 3);
    EXPECT_EQ(controller.GetPassCount(), 1);

    OperationController single({4});
    // With one id, the restart itself returns the last operation and therefore counts a pass.
    EXPECT_EQ(single.RestartSequence(), 4);
    EXPECT_EQ(single.GetPassCount(), 1);
    OperationController empty({});
    EXPECT_EQ(empty.RestartSequence(), -1);
}

// The flag belongs to the operation at the current position, which is the
// one after the last returned id.
TEST(OperationControllerTest, ErrorFlagsFollowTheCurrentPosition)
{
    OperationController controller({1, 2, 3});
    EXPECT_FALSE(controller.HasErrorFlag());
    controller.SetErrorFlag(true); // position 0: operation 1
    EXPECT_TRUE(controller.HasErrorFlag());
    controller.NextOperation();    // returns 1, position 1
    controller.SetErrorFlag(false); // operation 2
    // HasErrorFlag asks about the whole list: operation 2 is clear, but the flag of operation 1
    // still stands.
    EXPECT_TRUE(controller.HasErrorFlag());
    controller.NextOperation();
    controller.NextOperation(); // back at position 0
    // Clears operation 1, the last flag still set.
    controller.SetErrorFlag(false);
    EXPECT_FALSE(controller.HasErrorFlag());

    controller.SetErrorFlag(true);
    controller.NextOperation();
    controller.SetErrorFlag(true);
    // Two flags are set at different positions, and one call drops both wherever the walk stands.
    controller.ClearErrorFlags();
    EXPECT_FALSE(controller.HasErrorFlag());

    OperationController empty({});
    // An empty list has no position to flag, so the call has no effect.
    empty.SetErrorFlag(true);
    EXPECT_FALSE(empty.HasErrorFlag());
}

// The practice limit is 0 for every controller: the first counted practice
// is already over the limit.
TEST(OperationControllerTest, PracticeLimitZeroIsOverAfterOneCount)
{
    OperationController controller({1, 2});
    EXPECT_TRUE(controller.IsPracticeLimited());
    // Over means that the count exceeds the limit: 0 > 0 is false, and after one count 1 > 0 is
    // true.
    EXPECT_FALSE(controller.IsPracticeOver());
    controller.CountPractice();
    EXPECT_TRUE(controller.IsPracticeOver());
    controller.CountPractice();
    EXPECT_TRUE(controller.IsPracticeOver());
    controller.ResetPractice();
    EXPECT_FALSE(controller.IsPracticeOver());
}

} // namespace
} // namespace tarn
