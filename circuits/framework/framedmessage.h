#pragma once

// Messages on a socket between this program and a helper process: a 32-bit
// length followed by that many bytes. Free of JUCE, so that a helper built
// alone (the C-program worker) shares it.

#include <cstdint>
#include <string>

namespace qv
{
enum class framedread { ok, closed, timedOut, broken };

/** Milliseconds of the monotonic clock, the same count as
    juce::Time::getMillisecondCounterHiRes. */
double monotonicMilliseconds();

/** Sends one framed message; false when the peer is gone. */
bool sendFramedMessage (int socket, const std::string& message);

/** Reads one framed message of at most maxLength bytes, waiting at most until
    the deadline (monotonicMilliseconds; negative waits for ever). */
framedread readFramedMessage (int socket, std::string& message, double deadlineMs, std::uint32_t maxLength);
} // namespace qv
