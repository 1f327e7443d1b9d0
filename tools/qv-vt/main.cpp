// qv-vt: the binary value trees of the shared data (a module's
// default_preset.vt) are made from XML descriptions kept beside them, so that
// they can be read, reviewed and made again.
//
//   qv-vt make <description.xml> <out.vt>   XML element tree to binary tree
//   qv-vt dump <tree.vt>                      binary tree to XML on stdout
//
// XML keeps every value as text; make types each property by its text:
// digits alone make an integer, a number with a point or an exponent a
// double, anything else stays text.

#include "circuits/framework/boundedxml.h"
#include "presets/valuetreecheck.h"
#include "tools/qv-netrun/netrun.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdio>

namespace
{
int fail (const juce::String& text)
{
    std::fputs (("qv-vt: " + text + "\n").toRawUTF8(), stderr);
    return 1;
}

juce::File argFile (const char* a)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (a));
}

int make (const juce::File& source, const juce::File& target)
{
    juce::String error;
    auto xml = qv::parseBoundedXml (source, &error);
    if (xml == nullptr)
        return fail ("cannot read " + source.getFullPathName() + ": "
                     + (source.existsAsFile() ? error : juce::String ("no such file")));

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return fail ("not a value tree description: " + source.getFullPathName());
    qv::restoreNumericProperties (tree);

    juce::MemoryOutputStream bytes;
    tree.writeToStream (bytes);

    // Written beside the target and moved over it only when complete.
    juce::TemporaryFile temporary (target);
    if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getDataSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot write " + target.getFullPathName());

    std::printf ("%s: %d bytes\n", target.getFullPathName().toRawUTF8(), (int) bytes.getDataSize());
    return 0;
}

int dump (const juce::File& source)
{
    juce::MemoryBlock block;
    if (! source.loadFileAsData (block))
        return fail ("cannot read " + source.getFullPathName());
    // A tree's counts are not taken on trust: JUCE's reader allocates and
    // loops for whatever they say.
    if (! qv::isSafeValueTreeData (block.getData(), block.getSize()))
        return fail ("not a binary value tree within the bounds: " + source.getFullPathName());
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    if (! tree.isValid())
        return fail ("not a binary value tree: " + source.getFullPathName());
    std::fputs (tree.toXmlString().toRawUTF8(), stdout);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::String command = argc > 1 ? juce::String (argv[1]) : juce::String();
    if (command == "make" && argc == 4)
        return make (argFile (argv[2]), argFile (argv[3]));
    if (command == "dump" && argc == 3)
        return dump (argFile (argv[2]));
    std::fputs ("usage: qv-vt make <description.xml> <out.vt> | dump <tree.vt>\n", stderr);
    return 2;
}
