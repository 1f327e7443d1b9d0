#include "common/jlog/jlog.h"
#include "tests/common/jlog/testviewer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace jlog_tests
{
namespace
{

namespace
{
using qvtest::TestViewer;
using qvtest::ViewerRecord;

// Every test starts from a client that was never used and leaves it off.
class JlogTest : public ::testing::Test
{
protected:
    void TearDown() override { jlog::configure ({}); }

    static void enableFor (int port, const juce::String& secondary = {})
    {
        jlog::Settings s;
        s.enabled = true;
        s.port = port;
        s.secondaryAddress = secondary;
        jlog::configure (s);
    }

    // A port nobody listens on: bound once, then given back.
    static int freePort()
    {
        TestViewer probe;
        EXPECT_TRUE (probe.start());
        const int p = probe.port();
        probe.close();
        return p;
    }

    static bool waitUntil (const std::function<bool()>& test, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (test())
                return true;
            juce::Thread::sleep (10);
        }
        return test();
    }
};

void putU32 (std::vector<std::uint8_t>& b, size_t at, juce::uint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t) i] = (std::uint8_t) (v >> (8 * i));
}

TEST_F (JlogTest, RecordMatchesTheTableByteForByte)
{
    const auto r = jlog::makeRecord (7, 2, -1, 1, juce::String::fromUTF8 ("h\xc3\xa9llo"), "/src/scan.cpp", "T = 3");

    std::vector<std::uint8_t> want (548, 0);
    putU32 (want, 0, 548);
    std::memcpy (want.data() + 4, "text", 4);
    putU32 (want, 8, 7);
    putU32 (want, 16, 2);
    putU32 (want, 20, 0xffffffffu);
    putU32 (want, 24, 1);
    std::memcpy (want.data() + 28, "h\xc3\xa9llo", 6);
    std::memcpy (want.data() + 284, "/src/scan.cpp", 13);
    std::memcpy (want.data() + 540, "T = 3", 5);

    ASSERT_EQ (r.size(), want.size());
    EXPECT_TRUE (std::equal (r.begin(), r.end(), want.begin()));
}

TEST_F (JlogTest, RecordCutsLongFieldsToTheirRoom)
{
    // 300 ASCII bytes keep 255 and the terminator; 200 two-byte characters
    // are cut before the one that would not fit whole.
    const auto ascii = jlog::makeRecord (1, 0, 0, 0, juce::String::repeatedString ("a", 300), nullptr, {});
    EXPECT_EQ (ascii[28 + 254], 'a');
    EXPECT_EQ (ascii[28 + 255], 0);

    const auto wide = jlog::makeRecord (1, 0, 0, 0, juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 200),
                                        nullptr, {});
    EXPECT_EQ (wide[28 + 253], 0xa9);
    EXPECT_EQ (wide[28 + 254], 0);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) wide.data() + 28).length(), 127);

    // The path fills its 254 bytes without a terminator; the tag keeps 7.
    const auto path = std::string (300, 'p');
    const auto longPath = jlog::makeRecord (1, 0, 0, 0, "x", path.c_str(), "ABCDEFGHIJ");
    EXPECT_EQ (longPath[284 + 253], 'p');
    EXPECT_EQ (longPath[538], 0);
    EXPECT_EQ (longPath[539], 0);
    EXPECT_EQ (std::string ((const char*) longPath.data() + 540), "ABCDEFG");
}

TEST_F (JlogTest, LoopbackAddressesOnly)
{
    const struct
    {
        const char* address;
        bool loopback;
    } cases[] = {
        { "127.0.0.1", true }, { "127.1.2.3", true }, { "localhost", true }, { "LocalHost", true },
        { "::1", true },       { "", false },         { "10.0.0.5", false }, { "128.0.0.1", false },
        { "127.0.0", false },  { "127.0.0.256", false }, { "127.0.0.1.5", false }, { "viewer.local", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (jlog::isLoopbackAddress (c.address), c.loopback) << c.address;
}

TEST_F (JlogTest, EnvironmentTurnsItOn)
{
    ::unsetenv ("QV_JLOG");
    ::unsetenv ("QV_JLOG_PORT");
    ::setenv ("QV_JLOG_SECONDARY", "192.168.1.20", 1);
    auto s = jlog::settingsFromEnvironment();
    EXPECT_FALSE (s.enabled);
    EXPECT_EQ (s.port, 19741);
    EXPECT_TRUE (s.secondaryAddress.isEmpty()) << "a host off this machine is never used";

    ::setenv ("QV_JLOG", "1", 1);
    ::setenv ("QV_JLOG_PORT", "23456", 1);
    ::setenv ("QV_JLOG_SECONDARY", "127.0.0.2", 1);
    s = jlog::settingsFromEnvironment();
    EXPECT_TRUE (s.enabled);
    EXPECT_EQ (s.port, 23456);
    EXPECT_EQ (s.secondaryAddress, "127.0.0.2");
    ::unsetenv ("QV_JLOG");
    ::unsetenv ("QV_JLOG_PORT");
    ::unsetenv ("QV_JLOG_SECONDARY");
}

TEST_F (JlogTest, ViewerGetsBannerLinesAndClientMessagesInOrder)
{
    TestViewer viewer;
    ASSERT_TRUE (viewer.start());
    enableFor (viewer.port());

    jlog::log ("hello", "/src/a.cpp", 42);
    ASSERT_TRUE (viewer.waitFor ([] (const auto& rs) { return rs.size() >= 11; }));
    const auto rs = viewer.records();
    EXPECT_EQ (viewer.wrongSizedMessages(), 0);

    const auto& banner = rs[0];
    EXPECT_EQ (banner.text, "Sending process: Established connection!");
    EXPECT_EQ (banner.sequence, 0u);
    EXPECT_EQ (banner.level, 3);
    EXPECT_EQ (banner.line, -1);
    EXPECT_TRUE (banner.tag.isEmpty());
    EXPECT_TRUE (banner.file.isEmpty());

    const auto& hello = rs[1];
    EXPECT_EQ (hello.text, "hello");
    EXPECT_EQ (hello.size, 548u);
    EXPECT_EQ (hello.type, "text");
    EXPECT_EQ (hello.zero12, 0u);
    EXPECT_EQ (hello.level, 0);
    EXPECT_EQ (hello.line, 42);
    EXPECT_EQ (hello.depth, 0);
    EXPECT_EQ (hello.file, "/src/a.cpp");
    EXPECT_EQ (hello.tag, "T = 0");

    const char* prefixes[] = { "__DATE__: ", "VANTRY_APP_BUILD_DATE_STRING: ", "Juce version: ", "Release build",
                               "64 bit build", "Juce reports OS as: ", "currentApplicationFile: ",
                               "hostApplicationPath: ", "User name: " };
    for (size_t i = 0; i < 9; ++i)
    {
        const auto& m = rs[2 + i];
        EXPECT_TRUE (m.text.startsWith (prefixes[i])) << m.text;
        EXPECT_EQ (m.level, 3);
        EXPECT_EQ (m.line, -1);
        EXPECT_EQ (m.tag, "T = 1") << "the sender registers as the second thread";
        EXPECT_EQ (m.sequence, hello.sequence + 1 + i);
    }
    const auto digits = rs[3].text.fromFirstOccurrenceOf (": ", false, false);
    EXPECT_EQ (digits.length(), 6);
    EXPECT_TRUE (digits.containsOnly ("0123456789"));
    EXPECT_EQ (juce::StringArray::fromTokens (rs[2].text.substring (10), " ", {}).size(), 3);
    EXPECT_TRUE (rs[8].text.endsWith (juce::File::getSpecialLocation (juce::File::currentApplicationFile).getFullPathName()));
}

TEST_F (JlogTest, LongTextsAndNestedScopes)
{
    TestViewer viewer;
    ASSERT_TRUE (viewer.start());
    enableFor (viewer.port());

    const auto text = juce::String::repeatedString ("x", 150) + "y";
    jlog::log (text, "/src/b.cpp", 7);
    {
        jlogScope outer ("outer", "/src/b.cpp", 10);
        {
            jlogScope inner ("inner", "/src/b.cpp", 11);
            jlog::log ("inside", "/src/b.cpp", 12);
        }
    }
    ASSERT_TRUE (viewer.waitFor ([] (const auto& rs) { return TestViewer::find (rs, "<- Leaving scope   [ outer ]") != nullptr; }));
    const auto rs = viewer.records();

    const auto* first = TestViewer::find (rs, juce::String::repeatedString ("x", 150));
    const auto* second = TestViewer::find (rs, "y");
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->line, 7);
    EXPECT_EQ (second->line, -1);
    EXPECT_EQ (second->sequence, first->sequence + 1);

    const struct
    {
        const char* text;
        int depth;
        int level;
        int line;
    } want[] = {
        { "-> Entering scope   [ outer ]", 0, 1, 10 },
        { "-> Entering scope   [ inner ]", 1, 1, 11 },
        { "inside", 2, 0, 12 },
        { "<- Leaving scope   [ inner ]", 1, 1, 11 },
        { "<- Leaving scope   [ outer ]", 0, 1, 10 },
    };
    juce::uint32 previous = 0;
    for (const auto& w : want)
    {
        const auto* r = TestViewer::find (rs, w.text);
        ASSERT_NE (r, nullptr) << w.text;
        EXPECT_EQ (r->depth, w.depth) << w.text;
        EXPECT_EQ (r->level, w.level) << w.text;
        EXPECT_EQ (r->line, w.line) << w.text;
        EXPECT_GT (r->sequence, previous) << w.text;
        previous = r->sequence;
    }
}

TEST_F (JlogTest, SecondAddressIsTriedWhenTheFirstRefuses)
{
    // Linux answers on all of 127/8: a viewer on 127.0.0.2 only leaves
    // 127.0.0.1 refusing on that port.
    TestViewer viewer;
    ASSERT_TRUE (viewer.start ("127.0.0.2"));
    enableFor (viewer.port(), "127.0.0.2");
    jlog::log ("via the second address");
    EXPECT_TRUE (viewer.waitFor ([] (const auto& rs) { return TestViewer::find (rs, "via the second address") != nullptr; }));
}

TEST_F (JlogTest, DisabledClientNeverConnects)
{
    TestViewer viewer;
    ASSERT_TRUE (viewer.start());
    jlog::Settings off;
    off.port = viewer.port();
    jlog::configure (off);
    for (int i = 0; i < 1000; ++i)
        jlog::log ("nobody hears this");
    {
        JLOG_SCOPE ("quiet");
    }
    EXPECT_EQ (jlog::pendingRecords(), 0);
    EXPECT_FALSE (viewer.waitFor ([&] (const auto&) { return viewer.connectionCount() > 0; }, 1500));
    EXPECT_TRUE (viewer.records().empty());
}

TEST_F (JlogTest, NoViewerSwitchesLoggingOff)
{
    enableFor (freePort());
    jlog::log ("first");
    ASSERT_TRUE (waitUntil ([] { return jlog::isSwitchedOff(); }));
    EXPECT_EQ (jlog::pendingRecords(), 0);
    jlog::log ("later");
    {
        JLOG_SCOPE ("later scope");
    }
    EXPECT_EQ (jlog::pendingRecords(), 0);
    EXPECT_FALSE (jlog::isConnected());
}

TEST_F (JlogTest, StalledViewerNeverHoldsTheCallerUp)
{
    // A listener that never accepts: the kernel completes the connection and
    // then stops taking bytes once its buffers are full.
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    enableFor (listener.getBoundPort());

    jlog::log ("start");
    ASSERT_TRUE (waitUntil ([] { return jlog::isConnected(); }));
    for (int i = 0; i < 3 * jlog::queueLimit; ++i)
        jlog::log ("filler record " + juce::String (i));
    EXPECT_LE (jlog::pendingRecords(), jlog::queueLimit);
    EXPECT_GT (jlog::pendingRecords(), 0) << "the viewer took everything: it did not stall";

    listener.close();
    jlog::configure ({});
    EXPECT_EQ (jlog::pendingRecords(), 0);
}

TEST_F (JlogTest, LostViewerSwitchesLoggingOff)
{
    auto viewer = std::make_unique<TestViewer>();
    ASSERT_TRUE (viewer->start());
    enableFor (viewer->port());
    jlog::log ("before");
    ASSERT_TRUE (viewer->waitFor ([] (const auto& rs) { return TestViewer::find (rs, "before") != nullptr; }));
    viewer.reset();
    ASSERT_TRUE (waitUntil ([] {
        jlog::log ("after");
        return jlog::isSwitchedOff();
    }));
    jlog::log ("ignored");
    EXPECT_EQ (jlog::pendingRecords(), 0);
}
} // namespace
} // namespace
} // namespace jlog_tests
