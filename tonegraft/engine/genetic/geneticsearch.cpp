/*
 * Holds the engine's two non-template functions: access to one process-wide lock, built on first
 * use, and the mapping from a stop code to its display text.
 */
#include "tonegraft/engine/genetic/geneticsearch.h"

namespace EA {

std::mutex& generatorMutex()
{
    static std::mutex m;
    return m;
}

std::string stopReasonText(int reason)
{
    switch (reason) {
    case stopNone: return "No-stop";
    case stopMaxGenerations: return "Maximum generation reached";
    case stopAverageStalled: return "Average stalled";
    case stopBestStalled: return "Best stalled";
    case stopUserRequest: return "User request";
    case stopAttemptLimit: return "Attempt limit reached";
    default: return "Unknown reason";
    }
}

} // namespace EA
