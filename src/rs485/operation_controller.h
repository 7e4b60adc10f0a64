#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace tarn {

// The cyclic walk of a device through a list of operations: the next id to
// run, a per-operation error flag, the completed passes and a practice
// counter. Owned by its device controller and used by its channel's threads
// in turn, so nothing locks.
class OperationController
{
public:
    // One operation of the walk and whether its last run failed.
    struct OperationCondition
    {
        int operationId = -1;
        bool errorFlag = false;
    };

    explicit OperationController(const std::vector<int>& operationIds)
    {
        for (int id : operationIds) {
            auto condition = std::make_shared<OperationCondition>();
            condition->operationId = id;
            conditions_.push_back(std::move(condition));
        }
    }
    virtual ~OperationController() = default;

    // The id at the current position, then moves on; wraps to the start and
    // counts a pass after the last one. -1 for an empty list.
    int NextOperation()
    {
        if (conditions_.empty()) {
            return -1;
        }
        const int id = conditions_[index_]->operationId;
        index_ = (index_ + 1) % static_cast<int>(conditions_.size());
        if (index_ == 0) {
            ++passCount_;
        }
        return id;
    }
    int RestartSequence()
    {
        index_ = 0;
        return NextOperation();
    }

    // Sets the flag of the operation at the current position.
    void SetErrorFlag(bool value)
    {
        if (!conditions_.empty()) {
            conditions_[index_]->errorFlag = value;
        }
    }
    bool HasErrorFlag() const
    {
        for (const auto& condition : conditions_) {
            if (condition->errorFlag) {
                return true;
            }
        }
        return false;
    }
    void ClearErrorFlags()
    {
        for (auto& condition : conditions_) {
            condition->errorFlag = false;
        }
    }

    int GetPassCount() const { return passCount_; }
    void ResetPassCount() { passCount_ = 0; }

    void CountPractice() { ++practiceCount_; }
    void ResetPractice() { practiceCount_ = 0; }
    bool IsPracticeLimited() const { return practiceLimit_ >= 0; }
    bool IsPracticeOver() const { return practiceLimit_ < practiceCount_; }

    // The operation ids in walk order.
    std::vector<int> GetOperationIds() const
    {
        std::vector<int> ids;
        for (const auto& condition : conditions_) {
            ids.push_back(condition->operationId);
        }
        return ids;
    }

private:
    std::vector<std::shared_ptr<OperationCondition>> conditions_;
    int index_ = 0;
    int passCount_ = 0;
    int practiceCount_ = 0;
    int practiceLimit_ = 0;
};

} // namespace tarn
