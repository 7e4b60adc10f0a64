#pragma once

namespace tarn {

// The operation a device state asks next: its id (-1 before the first) and
// whether it came from a matched condition's action rather than from the
// operation sequence.
class CurrentOperation
{
public:
    CurrentOperation() = default;
    virtual ~CurrentOperation() = default;

    void Set(int operationId, bool isAction)
    {
        operationId_ = operationId;
        action_ = isAction;
    }
    int GetOperationId() const { return operationId_; }
    bool IsActionOperation() const { return action_; }
    bool IsSequenceOperation() const { return !action_; }

private:
    int operationId_ = -1;
    bool action_ = false;
};

} // namespace tarn
