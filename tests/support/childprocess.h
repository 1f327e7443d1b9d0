#pragma once

#include <functional>
#include <string>

namespace qvtest
{
// How code run in a forked copy of the test process ended: the text it
// handed back, or the signal that killed it. For code that may crash or
// hang, so that a regression fails its test rather than ending the suite.
struct ChildRun
{
    bool returned = false;     // the code came back and the child exited
    int signal = 0;            // the signal that ended the child, if any
    bool timedOut = false;     // still running at the timeout, then killed
    std::string text;          // what the code returned

    // "returned", "killed by signal 11", "still running after 60 s".
    std::string describe() const;
};

ChildRun runInChild (const std::function<std::string()>& code, int timeoutMs = 60000);
} // namespace qvtest
