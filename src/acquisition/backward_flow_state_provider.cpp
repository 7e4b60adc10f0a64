/*
 * Holds one reader for the whole process behind a mutex and hands its result to callers.
 */
#include "acquisition/backward_flow_state_provider.h"

#include <mutex>
#include <utility>

namespace tarn {

namespace {

std::mutex readerMutex;
BackwardFlowStateProvider::Reader readerFunction;

} // namespace

void BackwardFlowStateProvider::Install(Reader reader)
{
    std::lock_guard<std::mutex> lock(readerMutex);
    readerFunction = std::move(reader);
}

bool BackwardFlowStateProvider::Read(State& state)
{
    Reader reader;
    {
        std::lock_guard<std::mutex> lock(readerMutex);
        // Called from a copy outside the lock, so a reader may itself call Install without
        // deadlock.
        reader = readerFunction;
    }
    if (!reader)
        return false;
    state = reader();
    return true;
}

} // namespace tarn
