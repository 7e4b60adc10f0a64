/*
 * Uses a state's number as the index into constant tables, checking its range first because
 * SetCurrentState stores any number.
 */
#include "rs485/backward_flow_state_table.h"

namespace tarn {

int BackwardFlowStateTable::GetPriority(int state) const
{
    return IsState(state) ? kPriorities[state] : kNoPriority;
}

int BackwardFlowStateTable::GetCurrentPriority() const
{
    return GetPriority(GetCurrentState());
}

bool BackwardFlowStateTable::IsPcsCommandState() const
{
    // Loaded once, so that the number checked is also the number used as index.
    const int state = GetCurrentState();
    return IsState(state) && kPcsCommandFlags[state];
}

bool BackwardFlowStateTable::IsOutputControlAllowed() const
{
    const int state = GetCurrentState();
    return IsState(state) && kOutputControlFlags[state];
}

} // namespace tarn
