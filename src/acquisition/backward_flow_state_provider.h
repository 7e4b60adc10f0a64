#pragma once

#include <functional>

namespace tarn {

// What acquisition reads of the backward-flow (relay-trip) state. The state
// belongs to the RS485 layer, which lies above this one and installs the
// reader at start.
class BackwardFlowStateProvider
{
public:
    static constexpr int kStateNormal = 0;
    static constexpr int kStateOvgr = 1;
    static constexpr int kStateRpr = 2;
    static constexpr int kStateUpr = 3;

    struct State
    {
        int state = kStateNormal;
        bool outputControlAllowed = true; // the state table's flag of the state
    };
    // Must not block: it is read for every RS485 value.
    using Reader = std::function<State()>;

    virtual ~BackwardFlowStateProvider() = default;

    // Null uninstalls.
    static void Install(Reader reader);
    // False, leaving state alone, while no reader is installed.
    static bool Read(State& state);
};

} // namespace tarn
