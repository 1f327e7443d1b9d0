// qv-fontgen: makes the GUI's three Inter typefaces, and the cloning
// wizard's two Roboto ones.
//
//     qv-fontgen --regular <otf> --bold <otf> --italic <otf>
//                --out <folder> --cpp <generated source>
//                [--roboto-regular <ttf> --roboto-bold <ttf>]
//
// Each OpenType file becomes a JUCE custom-typeface stream (the gzip-packed
// serialisation that juce::CustomTypeface reads back) holding the glyphs of
// the character ranges a GUI shows: Latin with its accented letters, Greek,
// general punctuation, currency, arrows, mathematical operators and a few
// geometric shapes. Characters the font lacks are left out, so text falls
// back to the system's font for them instead of drawing the font's
// missing-glyph box.
//
// Writes "Inter Regular.ctf", "Inter Bold.ctf" and "Inter Italic.ctf" into
// --out (packed into the shared GUI resources) and --cpp, the same streams as
// byte arrays for the programs to embed (gui/controls/base/laf_interfonts.h).
// With the Roboto files (Debian's fonts-roboto-unhinted) it also writes
// "Roboto Regular.ctf" and "Roboto Bold.ctf" into --out only: the wizard
// reads them from the GUI resources by name.
// The same fonts give the same bytes.
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
struct Range
{
    juce::juce_wchar first, last;
};

// Inclusive character ranges copied into every typeface.
const Range kRanges[] = {
    { 0x0020, 0x007E },  // Basic Latin
    { 0x00A0, 0x00FF },  // Latin-1 Supplement
    { 0x0100, 0x017F },  // Latin Extended-A
    { 0x0192, 0x0192 },  // florin
    { 0x02C6, 0x02DD },  // spacing modifiers (circumflex, tilde, ring, ...)
    { 0x0391, 0x03C9 },  // Greek (Omega for ohms, mu, delta, ...)
    { 0x2010, 0x2027 },  // dashes, quotes, daggers, bullet, ellipsis
    { 0x2030, 0x203A },  // per mille, primes, single guillemets
    { 0x2044, 0x2044 },  // fraction slash
    { 0x2070, 0x2079 },  // superscript digits
    { 0x2080, 0x2089 },  // subscript digits
    { 0x20AC, 0x20AC },  // euro
    { 0x2116, 0x2116 },  // numero
    { 0x2122, 0x2122 },  // trade mark
    { 0x2190, 0x2199 },  // arrows
    { 0x2212, 0x2212 },  // minus
    { 0x2215, 0x2215 },  // division slash
    { 0x221E, 0x221E },  // infinity
    { 0x2248, 0x2248 },  // almost equal
    { 0x2260, 0x2260 },  // not equal
    { 0x2264, 0x2265 },  // less / greater or equal
    { 0x25A0, 0x25CF },  // squares, triangles, circles
};

struct Job
{
    juce::String option, family, style, fileName, symbol;
    bool bold, italic;
};

const Job kJobs[] = {
    { "--regular", "Inter", "Regular", "Inter Regular.ctf", "regular", false, false },
    { "--bold", "Inter", "Bold", "Inter Bold.ctf", "bold", true, false },
    { "--italic", "Inter", "Italic", "Inter Italic.ctf", "italic", false, true },
};

// Packed into the GUI resources only; nothing embeds them.
const Job kRobotoJobs[] = {
    { "--roboto-regular", "Roboto", "Regular", "Roboto Regular.ctf", {}, false, false },
    { "--roboto-bold", "Roboto", "Bold", "Roboto Bold.ctf", {}, true, false },
};

[[noreturn]] void fail (const juce::String& message)
{
    std::fprintf (stderr, "qv-fontgen: %s\n", message.toRawUTF8());
    std::exit (1);
}

// The outline and advance of one character, to compare against the font's
// missing-glyph box.
struct GlyphKey
{
    juce::String outline;
    float advance = 0.0f;
    bool operator== (const GlyphKey& other) const { return outline == other.outline && advance == other.advance; }
};

GlyphKey glyphKey (juce::Typeface& typeface, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    GlyphKey key;
    if (glyphs.isEmpty() || glyphs.getFirst() < 0 || offsets.size() < 2)
        return key;
    juce::Path path;
    typeface.getOutlineForGlyph (glyphs.getFirst(), path);
    key.outline = path.toString();
    key.advance = offsets[1];
    return key;
}

juce::MemoryBlock makeStream (const juce::File& source, const Job& job)
{
    juce::MemoryBlock fontData;
    if (! source.loadFileAsData (fontData) || fontData.getSize() == 0)
        fail ("cannot read " + source.getFullPathName());

    auto original = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    if (original == nullptr || original->getAscent() <= 0.0f)
        fail ("not a usable font: " + source.getFullPathName());

    // A private-use character stands for every character the font lacks.
    const GlyphKey missing = glyphKey (*original, 0xF8FF);

    juce::CustomTypeface custom;
    custom.setCharacteristics (job.family, job.style, original->getAscent(), 0);

    int copied = 0;
    for (const auto& range : kRanges)
    {
        // Runs of characters the font has, copied in one call each.
        juce::juce_wchar runStart = 0;
        int runLength = 0;
        auto flush = [&] {
            if (runLength > 0)
                custom.addGlyphsFromOtherTypeface (*original, runStart, runLength);
            copied += runLength;
            runLength = 0;
        };
        for (auto c = range.first; c <= range.last; ++c)
        {
            const GlyphKey key = glyphKey (*original, c);
            const bool present = key.advance > 0.0f && (c == ' ' || c == 0xA0 || ! (key == missing));
            if (! present)
            {
                flush();
                continue;
            }
            if (runLength == 0)
                runStart = c;
            ++runLength;
        }
        flush();
    }
    if (copied < 95)
        fail ("too few glyphs in " + source.getFullPathName());

    juce::MemoryOutputStream out;
    custom.writeToStream (out);

    // A stream that does not read back as the same family and style would only
    // fail later, in a running program.
    juce::MemoryInputStream check (out.getData(), out.getDataSize(), false);
    juce::CustomTypeface reread (check);
    if (reread.getName() != job.family || reread.getStyle() != job.style)
        fail ("the stream for " + source.getFullPathName() + " does not read back");

    std::printf ("qv-fontgen: %s: %d characters, %d bytes\n", job.fileName.toRawUTF8(), copied,
                 (int) out.getDataSize());
    return out.getMemoryBlock();
}

juce::String byteArray (const juce::MemoryBlock& block)
{
    juce::String text;
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    juce::String line;
    for (size_t i = 0; i < block.getSize(); ++i)
    {
        line << (int) bytes[i] << ',';
        if (line.length() > 100)
        {
            text << "    " << line << "\n";
            line.clear();
        }
    }
    if (line.isNotEmpty())
        text << "    " << line << "\n";
    return text;
}

void writeIfChanged (const juce::File& file, const void* data, size_t size)
{
    juce::MemoryBlock existing;
    if (file.existsAsFile() && file.loadFileAsData (existing) && existing.getSize() == size
        && (size == 0 || std::memcmp (existing.getData(), data, size) == 0))
        return;
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (data, size))
        fail ("cannot write " + file.getFullPathName());
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringPairArray options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String option (argv[i]);
        if (! option.startsWith ("--") || i + 1 >= argc)
            fail ("usage: qv-fontgen --regular <otf> --bold <otf> --italic <otf> --out <folder> --cpp <file>");
        options.set (option, juce::String::fromUTF8 (argv[++i]));
    }
    for (const char* required : { "--regular", "--bold", "--italic", "--out", "--cpp" })
        if (options[required].isEmpty())
            fail (juce::String ("missing ") + required);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto outFolder = cwd.getChildFile (options["--out"]);
    const auto cppFile = cwd.getChildFile (options["--cpp"]);

    juce::String cpp;
    cpp << "// Generated by qv-fontgen from Debian's fonts-inter. Do not edit.\n"
        << "#include \"gui/controls/base/laf_interfonts.h\"\n\n"
        << "namespace qv::interfonts\n{\n";

    for (const auto& job : kJobs)
    {
        const auto stream = makeStream (cwd.getChildFile (options[job.option]), job);
        writeIfChanged (outFolder.getChildFile (job.fileName), stream.getData(), stream.getSize());
        cpp << "static const unsigned char " << job.symbol << "Bytes[] = {\n"
            << byteArray (stream) << "};\n"
            << "const EmbeddedTypeface " << job.symbol << " { " << job.symbol << "Bytes, sizeof (" << job.symbol
            << "Bytes), \"" << job.fileName << "\" };\n\n";
    }
    cpp << "} // namespace qv::interfonts\n";

    for (const auto& job : kRobotoJobs)
    {
        if (options[job.option].isEmpty())
            continue;
        const auto stream = makeStream (cwd.getChildFile (options[job.option]), job);
        writeIfChanged (outFolder.getChildFile (job.fileName), stream.getData(), stream.getSize());
    }

    const auto text = cpp.toStdString();
    writeIfChanged (cppFile, text.data(), text.size());
    return 0;
}
