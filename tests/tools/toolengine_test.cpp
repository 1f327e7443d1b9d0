#include "engine/engine.h"
#include "engine/enginehost.h"
#include "tools/common/toolengine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace toolengine_tests
{
namespace
{

namespace
{
// A terminal that takes a moment for every character, as a busy one does:
// a notice written in more than one piece lets other threads' in between.
class SlowTerminal : public std::streambuf
{
public:
    std::string text()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return written;
    }

protected:
    int overflow (int c) override
    {
        if (c != traits_type::eof())
            put ((char) c);
        return c;
    }
    std::streamsize xsputn (const char* s, std::streamsize n) override
    {
        for (std::streamsize i = 0; i < n; ++i)
            put (s[i]);
        return n;
    }

private:
    void put (char c)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            written += c;
        }
        std::this_thread::sleep_for (std::chrono::microseconds (20));
    }

    std::mutex lock;
    std::string written;
};
}

// The engine hands its notices to the printer on the threads that raise
// them: twelve C programs refused at once printed their reasons run
// together ("...not started.The C programs..."). Each is a line of its own.
TEST (ToolMessagePrinter, NoticesFromManyThreadsArePrintedEachOnItsOwnLine)
{
    jcOfflineEngineHost host;
    jcEngine engine (&host);
    SlowTerminal terminal;
    std::ostream err (&terminal);
    {
        const qv::ToolMessagePrinter printer (engine, err);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back ([&engine, t] {
                for (int i = 0; i < 3; ++i)
                    engine.showNotification ("The program of circuit " + juce::String (t) + "." + juce::String (i)
                                                 + " is not started.",
                                             {});
            });
        for (auto& thread : threads)
            thread.join();
    }
    juce::StringArray lines;
    lines.addLines (juce::String (terminal.text()));
    lines.removeEmptyStrings (false);
    EXPECT_EQ (lines.size(), 24) << terminal.text();
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (lines.contains ("The program of circuit " + juce::String (t) + "." + juce::String (i)
                                         + " is not started."))
                << terminal.text();
}
} // namespace
} // namespace toolengine_tests
