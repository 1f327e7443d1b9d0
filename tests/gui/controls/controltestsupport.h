#pragma once

// What the controls' GUI tests share: a listener and a panel that answer asks
// from a table and record what they are told, test art (flat images, PNG
// bytes, filmstrip entries) and fixtures that build controls from XML in a
// folder archive.

#include "circuits/framework/genericlistener.h"
#include "engine/automationlistener.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace qvtest
{
struct saidMessage
{
    juce::String name;
    juce::var v1, v2, v3;
    juce::uint32 at = 0;   // millisecond counter when it was said
};

// Answers "jControl" asks by the map name they name and other asks by their
// message, from a table; records every say and ask.
template <typename Listener>
class recordingListenerOf : public Listener
{
public:
    using Listener::Listener;

    void say (const juce::String& message, const juce::var& v1, const juce::var& v2, const juce::var& v3) override
    {
        messages.push_back ({ message, v1, v2, v3, juce::Time::getMillisecondCounter() });
        if (message == "jControl")
            said.push_back ({ v1.toString(), v2 });
    }
    juce::var ask (const juce::String& message, const juce::var& v1, const juce::var&, const juce::var&) override
    {
        asked.add (message + "|" + v1.toString());
        if (message == "jControl")
            ++asks[v1.toString()];
        auto it = answers.find (message == "jControl" ? v1.toString() : message);
        return it != answers.end() ? it->second : juce::var();
    }

    // The values of the "jControl" says, in order.
    juce::StringArray values() const
    {
        juce::StringArray out;
        for (auto& s : said)
            out.add (s.second.toString());
        return out;
    }
    int countSaid (const juce::String& mapName) const
    {
        int n = 0;
        for (auto& s : said)
            n += s.first == mapName ? 1 : 0;
        return n;
    }

    std::map<juce::String, juce::var> answers;
    std::vector<std::pair<juce::String, juce::var>> said;   // "jControl": map name, value
    std::vector<saidMessage> messages;                      // every say
    juce::StringArray asked;                                // "message|v1"
    std::map<juce::String, int> asks;                       // "jControl" asks by map name
};

using recordingListener = recordingListenerOf<genericlistener>;

// A module view's stand-in: also counts the clicks that reach the panel itself.
class recordingPanel : public recordingListenerOf<jControlPanel>
{
public:
    explicit recordingPanel (jSimpleArchive* archive) : recordingListenerOf<jControlPanel> (nullptr, archive) {}

    void mouseDown (const juce::MouseEvent& e) override
    {
        ++presses;
        lastPress = e.getPosition();
    }

    int presses = 0;
    juce::Point<int> lastPress;
};

class recordingAutomation : public automationlistener
{
public:
    void beginAutomationGesture (int type) override { events.push_back ("begin " + juce::String (type)); }
    void automationValueChanged (int type, float value) override
    {
        events.push_back ("value " + juce::String (type));
        values.push_back (value);
    }
    void endAutomationGesture (int type) override { events.push_back ("end " + juce::String (type)); }
    bool isPluginInstance() override { return plugin; }

    bool plugin = true;
    std::vector<juce::String> events;
    std::vector<float> values;
};

//==============================================================================
inline juce::Image solid (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), c);
    return image;
}

inline juce::MemoryBlock png (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

inline void writePng (const TempFolder& folder, const juce::String& name, const juce::Image& image)
{
    folder.write (name, png (image));
}

// Frames of w x h stacked top to bottom, frame k filled with colours[k];
// the first clearColumns columns of every frame stay transparent.
inline juce::Image makeStrip (int w, int h, const std::vector<juce::Colour>& colours, int clearColumns = 0)
{
    juce::Image strip (juce::Image::ARGB, w, h * (int) colours.size(), true);
    juce::Graphics g (strip);
    for (size_t k = 0; k < colours.size(); ++k)
    {
        g.setColour (colours[k]);
        g.fillRect (clearColumns, (int) k * h, w - clearColumns, h);
    }
    return strip;
}

// A filmstrip entry: frame width, height and count bytes, then the PNG.
inline juce::MemoryBlock filmstripEntry (const juce::Image& strip, int w, int h, int count)
{
    juce::MemoryBlock block;
    const juce::uint8 head[3] = { (juce::uint8) w, (juce::uint8) h, (juce::uint8) count };
    block.append (head, 3);
    const auto bytes = png (strip);
    block.append (bytes.getData(), bytes.getSize());
    return block;
}

// Channel by channel, alpha included.
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

template <typename T>
T* onlyControl (jControlPanel& panel)
{
    std::vector<jControl*> list;
    panel.getControls (list);
    return list.empty() ? nullptr : dynamic_cast<T*> (list.front());
}

//==============================================================================
// Controls built by the factory from XML on a panel over a folder archive of
// test art (files; the archive reads them when asked, so they may be written
// after SetUp); the window is opened by show().
template <typename Panel = recordingPanel>
class archivePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ensureGui());
        archive = std::make_unique<jSimpleArchiveDirectory> (files.folder().getFullPathName());
    }

    void TearDown() override
    {
        window.reset();
        panel.reset();
    }

    // An empty panel, for controls made one by one.
    void makePanel (int w, int h)
    {
        panel = std::make_unique<Panel> (archive.get());
        panel->setSize (w, h);
    }

    // A panel holding the control of one element, sized when w is given.
    Panel& makePanel (const juce::String& xml, int w = 0, int h = 0)
    {
        panel = std::make_unique<Panel> (archive.get());
        EXPECT_TRUE (panel->loadSingleControl (xml)) << xml;
        if (w > 0)
            panel->setSize (w, h);
        return *panel;
    }

    template <typename T = jControl>
    T* make (const juce::String& xml)
    {
        auto element = juce::parseXML (xml);
        if (element == nullptr)
            return nullptr;
        return dynamic_cast<T*> (panel->createControl (element->getTagName(), archive.get(), element.get()));
    }

    void show() { window = std::make_unique<TestWindow> (*panel); }

    TempFolder files;
    AlertRecorder alerts;   // typefaces the test art lacks are told, not shown
    std::unique_ptr<jSimpleArchiveDirectory> archive;
    std::unique_ptr<Panel> panel;
    std::unique_ptr<TestWindow> window;
};

// The same with the test folder as the shared data folder and the archive
// over its gui folder, as the program reads its panels.
template <typename Panel = recordingPanel>
class sharedFolderPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ensureGui());
        savedShared = sharedFolderPath;
        sharedFolderPath = shared.folder().getFullPathName();
        shared.folder().getChildFile ("gui").createDirectory();
        gui = std::make_unique<jSimpleArchiveDirectory> (shared.file ("gui").getFullPathName());
    }

    void TearDown() override
    {
        window.reset();
        panel.reset();
        sharedFolderPath = savedShared;
    }

    void makePanel (int w, int h)
    {
        panel = std::make_unique<Panel> (gui.get());
        panel->setSize (w, h);
    }

    template <typename T>
    T* load (const juce::String& xml)
    {
        auto element = juce::parseXML (xml);
        if (element == nullptr)
            return nullptr;
        return dynamic_cast<T*> (panel->createControl (element->getTagName(), gui.get(), element.get()));
    }

    void show() { window = std::make_unique<TestWindow> (*panel); }

    TempFolder shared;
    AlertRecorder alerts;
    juce::String savedShared;
    std::unique_ptr<jSimpleArchiveDirectory> gui;
    std::unique_ptr<Panel> panel;
    std::unique_ptr<TestWindow> window;
};
} // namespace qvtest
