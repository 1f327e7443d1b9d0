#pragma once

// Shared by the module tests: module archives packed in the test, a small
// module library that gives test modules their names, test circuits that
// count their samples, and a recorder of the module's warning boxes.

#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/standarddigital.h"
#include "engine/circuitregistryfill.h"
#include "engine/module.h"
#include "engine/warningbox.h"
#include "engine/modulelibrary.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchivecreate.h"
#include "tests/support/buildpaths.h"
#include "tests/support/moduletestengine.h"
#include "tests/support/qvtestfiles.h"
#include "tests/engine/enginemodules.h"
#include "tests/support/testcircuits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

namespace moduletest
{
// "qvtest source": "In" to "Out" with fOffset added; counts its per-sample
// calls. "qvtest spice" is the same but counts as a netlist circuit.
// "qvtest blob" keeps a binary state: every setBinaryState is recorded, and
// getBinaryState answers the blob member.
template <typename T>
class source final : public standard_digital<T>
{
public:
    source (const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
            jcModuleServices* module)
        : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
    {
        this->inputs[0].name = "In";
        this->outputs[0].name = "Out";
        spice = typeName == "qvtest spice";
        binary = typeName == "qvtest blob";
    }

    void declareParameters() override { this->addParameter ("fOffset", 0.0, false); }
    void reset() override
    {
        offset.store (static_cast<float> (static_cast<double> (this->getParameterValue ("fOffset"))),
                      std::memory_order_relaxed);
    }
    bool setParameter (const juce::String& name, const juce::var& value) override
    {
        applied.add (name + "=" + value.toString());
        if (name == "fOffset")
            offset.store (static_cast<float> (static_cast<double> (value)), std::memory_order_relaxed);
        return false;
    }
    bool isSpiceCircuit() const override { return spice; }
    bool hasBinaryState() override { return binary; }
    void getBinaryState (juce::MemoryBlock& out) override
    {
        // JUCE copies an empty block through a null pointer.
        if (blob.getSize() > 0)
            out = blob;
        else
            out.reset();
    }
    void setBinaryState (const juce::MemoryBlock& state) override { received.push_back (state); }
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<source> (mono); }
    void processMono() override
    {
        ++calls;
        this->outputs[0].value[0] = this->outputs[0].value[1] = this->inputs[0].value[0] + offsetNow();
    }
    void processStereo() override
    {
        ++calls;
        const float o = offsetNow();
        this->outputs[0].value[0] = this->inputs[0].value[0] + o;
        this->outputs[0].value[1] = this->inputs[0].value[1] + o;
    }

    float offsetNow() const { return offset.load (std::memory_order_relaxed); }

    long calls = 0;
    // The parameter thread writes it while a block plays, as it would a real
    // circuit's target.
    std::atomic<float> offset { 0.0f };
    bool spice = false;
    bool binary = false;
    juce::MemoryBlock blob;
    std::vector<juce::MemoryBlock> received;
    juce::StringArray applied;
};

inline void registerModuleTestCircuits()
{
    static std::once_flag once;
    std::call_once (once, [] {
        fillCircuitRegistry();
        qvtest::registerTestCircuits();
        for (const char* type : { "qvtest source", "qvtest spice", "qvtest blob" })
            circuitRegistry::add (circuitregistryentry (type, &qv::createCircuit<source<float>>,
                                                        &qv::createCircuit<source<double>>, nullptr));
        enginetest::registerEngineTestCircuits();
    });
}

// One "one" child of an automationmap or midimap node.
inline juce::ValueTree mapEntry (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree one ("one");
    for (const auto& [name, value] : properties)
        one.setProperty (name, value, nullptr);
    return one;
}

inline juce::MemoryBlock bytesOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// Packs entries into a .sa file with the archive writer.
inline juce::File packArchive (const juce::File& file, const std::map<juce::String, juce::MemoryBlock>& entries)
{
    file.getParentDirectory().createDirectory();
    jSimpleArchiveCreate writer (file.getFullPathName());
    for (const auto& [name, data] : entries)
        writer.getQueue().push_back ({ name, data });
    return file;
}

// UUIDs of the process's test module library and the names it gives them.
constexpr const char* plainUuid = "11111111-aaaa-4000-8000-000000000001";
constexpr const char* branchUuid = "11111111-aaaa-4000-8000-000000000002";
constexpr const char* plainName = "Test Module";
constexpr const char* branchName = "Splitter [2]";

// The process-wide shared data folder of this test binary: a modules folder
// with two named modules, the engine tests' modules and the bundled ones,
// scanned once (the library scans once per process).
inline void ensureModuleLibrary()
{
    static std::once_flag once;
    std::call_once (once, [] {
        registerModuleTestCircuits();
        static qvtest::TempFolder shared;
        const char* io = "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"/>"
                         "<circuit stockname=\"moduleoutput\" SUID=\"2\"/></circuitnetwork>";
        for (auto [uuid, name] : { std::pair { plainUuid, plainName }, std::pair { branchUuid, branchName } })
            packArchive (shared.file ("modules/" + juce::String (uuid) + ".sa"),
                         { { "meta.xml", bytesOf ("<module UUID=\"" + juce::String (uuid) + "\" name=\""
                                                  + juce::String (name) + "\" resample_preference=\"2\"/>") },
                           { "circuitnetwork.xml", bytesOf (io) } });
        enginetest::packEngineTestModules (shared.file ("modules"), [] (const juce::File& file, const juce::String& meta,
                                                                        const juce::String& network) {
            packArchive (file, { { "meta.xml", bytesOf (meta) }, { "circuitnetwork.xml", bytesOf (network) } });
        });
        sharedFolderPath = shared.folder().getFullPathName();
        jKnownPluginList::setCircuitDateLookup ([] (const juce::String& t) { return getCircuitDate (t); });
        jKnownPluginList::scanModuleLibrary();
    });
}

struct Warning
{
    juce::String title, text, button;
};

// Deletes a module of the test engine after taking it off the engine's list:
// the engine wakes every module it lists, and would write into one deleted
// behind its back.
struct leavesEngine
{
    qv::ModuleTestEngine* engine = nullptr;
    void operator() (jcModule* module) const
    {
        if (engine != nullptr)
            engine->removeModule (module);
        delete module;
    }
};
using madeModule = std::unique_ptr<jcModule, leavesEngine>;

// The module tests' base: a test engine at 48 kHz with the audio prepared,
// warning boxes and alerts recorded, and archives made in a temporary folder.
class ModuleTest : public ::testing::Test
{
protected:
    using madeModule = moduletest::madeModule;

    void SetUp() override
    {
        ensureModuleLibrary();
        previous = qv::setWarningBoxHandler ([this] (const juce::String& title, const juce::String& text,
                                                     const juce::String& button) {
            warnings.push_back ({ title, text, button });
        });
        engine.setSampleRate (48000.0f);
        engine.setAudioPrepared (true);
    }

    void TearDown() override { qv::setWarningBoxHandler (previous); }

    // An archive of a network (and optionally a default preset and meta.xml).
    jSimpleArchive* archive (const juce::String& network, const juce::ValueTree& defaults = {},
                             const juce::String& meta = {}, std::map<juce::String, juce::MemoryBlock> extra = {})
    {
        if (network.isNotEmpty())
            extra["circuitnetwork.xml"] = bytesOf (network);
        if (defaults.isValid())
            extra["default_preset.vt"] = bytesOf (defaults);
        if (meta.isNotEmpty())
            extra["meta.xml"] = bytesOf (meta);
        const auto file = packArchive (folder.file ("m" + juce::String (++archives) + ".sa"), extra);
        return new jSimpleArchive (file.getFullPathName());
    }

    // A module of the test engine, placed in its list; it leaves the list
    // when it goes, however the test lets it go.
    madeModule make (jSimpleArchive* moduleArchive, juce::ValueTree state = {}, const juce::String& uuid = plainUuid,
                     int libraryPreference = 0, juce::MemoryBlock payload = {})
    {
        madeModule module (new jcModule (&engine, moduleArchive, state, payload, uuid, libraryPreference, 0, false),
                           leavesEngine { &engine });
        engine.addModule (module.get());
        return module;
    }

    void release (madeModule& module) { module.reset(); }

    juce::StringArray warningTexts() const
    {
        juce::StringArray out;
        for (const auto& w : warnings)
            out.add (w.text + " | " + w.button);
        return out;
    }

    qvtest::TempFolder folder;
    qvtest::AlertRecorder alerts;
    qv::ModuleTestEngine engine;
    std::vector<Warning> warnings;
    qv::WarningBoxHandler previous;
    int archives = 0;
};

// A network: the main input, then the named circuit types in a line, then
// the main output; SUIDs 1, 2, ... in that order.
inline juce::String lineNetwork (std::initializer_list<const char*> types, const juce::String& extraChildren = {})
{
    juce::String xml = "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"n0\"/>"
                       "</circuit>";
    int suid = 2, node = 0;
    for (const char* type : types)
    {
        xml << "<circuit stockname=\"" << type << "\" SUID=\"" << suid++ << "\"><nodemap In=\"n" << node
            << "\" Out=\"n" << node + 1 << "\"/>" << (node == 0 ? extraChildren : juce::String()) << "</circuit>";
        ++node;
    }
    xml << "<circuit stockname=\"moduleoutput\" SUID=\"" << suid << "\"><nodemap MODULEOUTPUT=\"n" << node
        << "\"/></circuit></circuitnetwork>";
    return xml;
}

// A mono block of count samples, all value.
struct Block
{
    explicit Block (int count, float value = 0.0f, int channelCount = 1)
    {
        buffers.channels = channelCount;
        for (int c = 0; c < 2; ++c)
        {
            buffers.channel[c].allocate (count);
            buffers.channel[c].fill (value);
        }
    }
    float* left() { return buffers.channel[0].getData(); }
    float* right() { return buffers.channel[1].getData(); }
    channelbuffers buffers;
};
// A bundled module (its data/modules folder) as the build packs it into
// the shared folder.
inline juce::File packedModule (const juce::String& folder)
{
    return juce::File (qvtest::binaryPath() + "/shared/modules/" + folder + ".sa");
}

// A module test that plays modules the way the engine does: knob moves
// through the parameter thread's queue, blocks under the processing lock.
class PlayingModuleTest : public ModuleTest
{
protected:
    // The bundled module of a data/modules folder, made from its default
    // preset (or the state given) without a warning; name is the name its
    // meta must give, when one is given.
    madeModule openBundled (const juce::String& folder, const juce::String& name = {}, juce::ValueTree state = {})
    {
        const auto packed = packedModule (folder);
        EXPECT_TRUE (packed.existsAsFile()) << "the build packs data/ into shared/";
        auto* archive = new jSimpleArchive (packed.getFullPathName());
        EXPECT_TRUE (archive->isValid());
        const auto meta = archive->readXml ("meta.xml", true);
        EXPECT_NE (meta, nullptr);
        const auto uuid = meta != nullptr ? meta->getStringAttribute ("UUID") : juce::String();
        auto module = make (archive, state.isValid() ? state : archive->readEntryAsValueTree ("default_preset.vt"), uuid);
        EXPECT_TRUE (warnings.empty()) << warningTexts().joinIntoString ("\n").toStdString();
        if (name.isNotEmpty())
        {
            EXPECT_EQ (module->getMetaAttribute ("name"), name);
        }
        module->reset();
        return module;
    }

    // Netlist circuits take their parameters on the parameter thread.
    void set (jcModule& module, const char* name, double value)
    {
        module.say (name, value, false);
        engine.deliverQueuedMessages();
    }

    // The signal through the module in 256-sample blocks. Free running, a
    // module whose input and output are silent still plays its blocks (a
    // delay's glide or a reverb's tail would otherwise wait for input).
    std::vector<float> play (jcModule& module, std::vector<float> x, bool freeRunning = false)
    {
        constexpr int blockSize = 256;
        Block block (blockSize);
        for (size_t pos = 0; pos < x.size(); pos += blockSize)
        {
            const int n = (int) std::min<size_t> (blockSize, x.size() - pos);
            std::copy_n (x.data() + pos, n, block.left());
            {
                const juce::ScopedLock lock (engine.getProcessingLock());
                module.process (&block.buffers, nullptr, nullptr, nullptr, nullptr, n, 1, freeRunning);
            }
            std::copy_n (block.left(), n, x.data() + pos);
        }
        return x;
    }
};
} // namespace moduletest
