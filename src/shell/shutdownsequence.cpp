/*
 * Holds named shutdown steps and runs them in the order they were added, first telling a
 * process-wide listener each step's name.
 */
#include "shutdownsequence.h"

#include "bdebug.h"

namespace {

ShutdownSequence::Listener& listener()
{
    static ShutdownSequence::Listener heard;
    return heard;
}

} // namespace

void ShutdownSequence::setListener(Listener heard)
{
    listener() = std::move(heard);
}

void ShutdownSequence::add(const QString& step, std::function<void()> action)
{
    _steps.append({step, std::move(action)});
}

void ShutdownSequence::run()
{
    // Taken out and cleared first, so a step added while the sequence runs waits for a later
    // run().
    const auto steps = std::move(_steps);
    _steps.clear();
    for (const auto& step : steps) {
        if (listener())
            listener()(step.first);
        bDebug(7) << "~Application" << step.first;
        step.second();
    }
}
