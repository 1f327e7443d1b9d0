#include "profiling/profilefiles.h"

#include "circuits/framework/boundedxml.h"
#include "circuits/framework/dbgain.h"
#include "circuits/framework/showalert.h"
#include "circuits/framework/qualitymode.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace qv
{
juce::String vexilSettingsPath()
{
    if (sharedFolderPath.isEmpty())
        return {};
    return sharedFolderPath + vexilSettingsFileName;
}
} // namespace qv

namespace
{
// Walks a description block in JUCE's ValueTree stream format the way JUCE
// reads it, refusing counts that could not fit in the block and deep
// nesting: JUCE's reader trusts both, so a damaged file could make it
// reserve gigabytes or recurse off the stack.
class descriptionchecker
{
public:
    descriptionchecker (const void* data, size_t size) : bytes (static_cast<const juce::uint8*> (data)), end (size) {}

    bool check() { return tree (0) && pos <= end; }

private:
    static constexpr int maxDepth = 32;

    size_t remaining() const noexcept { return pos <= end ? end - pos : 0; }

    bool compressedInt (int& value)
    {
        if (remaining() < 1)
            return false;
        const juce::uint8 sizeByte = bytes[pos++];
        if (sizeByte == 0)
        {
            value = 0;
            return true;
        }
        const int n = sizeByte & 0x7f;
        if (n > 4 || remaining() < size_t (n))
            return false;
        juce::uint32 v = 0;
        for (int i = 0; i < n; ++i)
            v |= juce::uint32 (bytes[pos++]) << (8 * i);
        const int magnitude = static_cast<int> (v);
        value = (sizeByte & 0x80) != 0 ? -magnitude : magnitude;
        return true;
    }

    bool string (bool mustHaveText)
    {
        const size_t start = pos;
        while (pos < end && bytes[pos] != 0)
            ++pos;
        if (pos >= end)
            return false;
        ++pos; // the terminator
        return ! mustHaveText || pos - start > 1;
    }

    bool skip (juce::int64 n)
    {
        if (n < 0 || juce::uint64 (n) > remaining())
            return false;
        pos += size_t (n);
        return true;
    }

    bool value (int depth)
    {
        int numBytes = 0;
        if (! compressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if (remaining() < 1)
            return false;
        switch (bytes[pos++])
        {
            case 1: return skip (4);             // int
            case 2: case 3: return true;          // bools
            case 4: case 6: return skip (8);      // double, int64
            case 7:                               // array
            {
                int count = 0;
                if (depth >= maxDepth || ! compressedInt (count) || count < 0 || size_t (count) > remaining())
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! value (depth + 1))
                        return false;
                return true;
            }
            default: return skip (juce::int64 (numBytes) - 1); // text, binary, undefined
        }
    }

    bool tree (int depth)
    {
        if (depth > maxDepth || ! string (true))
            return false;
        int props = 0;
        if (! compressedInt (props) || props < 0 || size_t (props) > remaining())
            return false;
        for (int i = 0; i < props; ++i)
            if (! string (true) || ! value (depth))
                return false;
        int children = 0;
        if (! compressedInt (children) || children < 0 || size_t (children) > remaining())
            return false;
        for (int i = 0; i < children; ++i)
            if (! tree (depth + 1))
                return false;
        return true;
    }

    const juce::uint8* bytes;
    size_t end;
    size_t pos = 0;
};

bool readHeader (juce::InputStream& stream, juce::uint32 expectedTag, juce::uint32& length)
{
    char header[8];
    if (stream.read (header, 8) != 8)
        return false;
    if (juce::ByteOrder::littleEndianInt (header) != expectedTag)
        return false;
    length = juce::ByteOrder::littleEndianInt (header + 4);
    return true;
}

// Whether len bytes can still come from the stream (unknown lengths pass).
bool fitsInStream (juce::InputStream& stream, juce::uint32 len)
{
    const auto total = stream.getTotalLength();
    if (total < 0)
        return true;
    const auto left = total - stream.getPosition();
    return left >= 0 && juce::int64 (len) <= left;
}

bool isCurrentCreationMethod (const juce::var& method)
{
    if (method.isInt() || method.isInt64())
        return static_cast<juce::int64> (method) >= 1;
    return false;
}

// The settings file's section of that name, with the document that owns it.
juce::XmlElement* findSettingsSection (const juce::String& settingsName, std::unique_ptr<juce::XmlElement>& document)
{
    const auto path = qv::vexilSettingsPath();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return nullptr;
    const juce::File file (path);
    if (! file.existsAsFile())
        return nullptr;
    document = qv::parseBoundedXml (file);
    if (document == nullptr || document->getTagName() != qv::vexilSettingsRoot)
        return nullptr;
    for (auto* child : document->getChildIterator())
        if (child->getTagName() == settingsName)
            return child;
    return nullptr;
}

int limitDivisor (int v) noexcept
{
    if (v <= 1)
        return 2;
    return v > 200 ? 200 : v;
}

int limitCorner (int v) noexcept
{
    if (v < 100)
        return 100;
    return v > 15000 ? 15000 : v;
}

double limitHalfWidth (double v) noexcept
{
    if (! (v > 0.0))
        return 0.0;
    return v >= 10000.0 ? 10000.0 : v;
}

int chunkSizeFor (int requested, double sampleRate) noexcept
{
    juce::int64 n = requested;
    if (sampleRate > 97000.0)
        n *= 2;
    if (sampleRate > 193000.0)
        n *= 2;
    if (n < 128)
        n = 128;
    if (n > 131072)
        n = 131072;
    // Only the powers of two from 128 to 131072 are left as they are.
    if ((n & (n - 1)) != 0)
        n = 16384;
    return static_cast<int> (n);
}
} // namespace

bool readProfileData (juce::InputStream& stream, double& sampleRate, jbuffer<double>& values, juce::Component* parent,
                      const juce::String& pathText)
{
    values.release();
    const auto headerStart = stream.getPosition();
    auto fail = [&] (juce::int64 position) {
        stream.setPosition (position);
        values.release();
        return false;
    };

    juce::uint32 len1 = 0;
    if (! readHeader (stream, qv::profileHeaderTag, len1))
        return fail (headerStart);
    if (len1 == 0 || len1 > qv::maxProfileDescriptionBytes || ! fitsInStream (stream, len1))
        return fail (headerStart);

    juce::MemoryBlock description (len1);
    if (stream.read (description.getData(), static_cast<int> (len1)) != static_cast<int> (len1))
        return fail (headerStart);
    if (! descriptionchecker (description.getData(), description.getSize()).check())
        return fail (headerStart);
    const auto tree = juce::ValueTree::readFromData (description.getData(), description.getSize());
    if (! tree.isValid())
        return fail (headerStart);
    const double rate = static_cast<double> (tree.getProperty ("samplerate"));
    if (! std::isfinite (rate) || rate < 0.0)
        return fail (headerStart);

    const auto responseStart = stream.getPosition();
    juce::uint32 len2 = 0;
    if (! readHeader (stream, qv::profileResponseTag, len2))
        return fail (responseStart);
    // A response of no values would give a chunk size of 0, which nothing can use.
    if (len2 == 0 || len2 % 4 != 0 || len2 / 4 > qv::maxProfileResponseValues || ! fitsInStream (stream, len2))
        return fail (responseStart);

    const int count = static_cast<int> (len2 / 4);
    juce::MemoryBlock raw (len2);
    if (stream.read (raw.getData(), static_cast<int> (len2)) != static_cast<int> (len2))
        return fail (responseStart);

    values.allocate (count);
    const auto* bytes = static_cast<const char*> (raw.getData());
    for (int i = 0; i < count; ++i)
    {
        const juce::uint32 word = juce::ByteOrder::littleEndianInt (bytes + 4 * i);
        float f;
        std::memcpy (&f, &word, sizeof f);
        values[i] = std::isfinite (f) ? static_cast<double> (f) : 0.0;
    }
    sampleRate = rate;

    if (! isCurrentCreationMethod (tree.getProperty ("creationmethod")) && parent != nullptr
        && ! getIgnoreOldVexilProfiles() && ! pathText.contains (".sa"))
    {
        qv::showNotificationOver (parent,
                                  "The Vexil profile being loaded, " + pathText
                                      + ", was originally created using an outdated method. Although it will still "
                                        "function perfectly, it's recomended that you recreate this profile using the "
                                        "same input to achieve a higher level of clarity.\n\nThis message can be turned "
                                        "off in the Options UI.",
                                  qv::outdatedProfileTitle);
    }
    return true;
}

bool writeProfileData (juce::OutputStream& stream, double sampleRate, const jbuffer<double>& response)
{
    const int count = response.getSize();
    if (juce::uint32 (count) > qv::maxProfileResponseValues)
        return false;

    juce::ValueTree tree ("vexilprofile");
    tree.setProperty ("samplerate", sampleRate, nullptr);
    tree.setProperty ("creationmethod", 1, nullptr);
    juce::MemoryOutputStream description;
    tree.writeToStream (description);

    bool ok = stream.writeInt (static_cast<int> (qv::profileHeaderTag))
              && stream.writeInt (static_cast<int> (description.getDataSize()))
              && stream.write (description.getData(), description.getDataSize());
    ok = ok && stream.writeInt (static_cast<int> (qv::profileResponseTag)) && stream.writeInt (4 * count);
    for (int i = 0; ok && i < count; ++i)
        ok = stream.writeFloat (static_cast<float> (response[i]));
    return ok;
}

void readAnalysisSettings (const juce::String& settingsName, double sampleRate, spectrumanalysissettings& s)
{
    s.SmoothingParameter = 40;
    s.SmoothingParameterUpper = 40;
    s.SmoothingDcHz = 30;
    s.LowerSmoothingHz = 2000;
    s.upperSmoothingHz = 5000;
    s.PerChunkSmoothing = false;
    s.m_fSmoothing5Hz = s.m_fSmoothing100Hz = s.m_fSmoothing5kHz = 0.0;
    s.AnalyzisChunkSize = 16384;
    s.fromFile = false;

    std::unique_ptr<juce::XmlElement> document;
    if (const auto* section = findSettingsSection (settingsName, document))
    {
        s.PerChunkSmoothing = section->getBoolAttribute ("PerChunkSmoothing", false);
        s.SmoothingParameter = limitDivisor (section->getIntAttribute ("SmoothingParameter", 20));
        s.SmoothingParameterUpper =
            limitDivisor (section->getIntAttribute ("SmoothingParameterUpper", s.SmoothingParameter));
        s.SmoothingDcHz = limitDivisor (section->getIntAttribute ("SmoothingDcHz", 30));
        s.LowerSmoothingHz = limitCorner (section->getIntAttribute ("LowerSmoothingHz", 2000));
        s.upperSmoothingHz = limitCorner (section->getIntAttribute ("upperSmoothingHz", 5000));
        s.m_fSmoothing5Hz = limitHalfWidth (section->getDoubleAttribute ("m_fSmoothing5Hz", 0.0));
        s.m_fSmoothing100Hz = limitHalfWidth (section->getDoubleAttribute ("m_fSmoothing100Hz", 0.0));
        s.m_fSmoothing5kHz = limitHalfWidth (section->getDoubleAttribute ("m_fSmoothing5kHz", 0.0));
        s.m_cWindowingFunction = section->getStringAttribute ("m_cWindowingFunction", {});
        s.AnalyzisChunkSize = chunkSizeFor (section->getIntAttribute ("AnalyzisChunkSize", 16384), sampleRate);
        s.fromFile = true;
    }
    else
    {
        showAlert (qv::vexilSettingsMissingText);
    }

    const double n = s.AnalyzisChunkSize;
    const bool usableRate = std::isfinite (sampleRate) && sampleRate > 0.0;
    s.lowerCornerBin = usableRate ? s.LowerSmoothingHz * n / sampleRate : 0.0;
    s.upperCornerBin = usableRate ? s.upperSmoothingHz * n / sampleRate : 0.0;
    s.lowerDivisor = s.SmoothingParameter;
    s.upperDivisor = s.SmoothingParameterUpper;
}

void readPlayerSettings (const juce::String& settingsName, profileplayersettings& s)
{
    s.m_bNormalizeIR = false;
    s.m_bPerceptualNormalization = true;
    s.m_iLowerPowerClipHz = 0;
    s.m_iUpperPowerClipHz = 0;
    s.extremeDamping = false;
    s.m_fExtremePowerDampingThresholdDb = 20.0;
    s.m_iPlayerFFTChunkSize = 512;
    s.settingsName = settingsName;
    if (settingsName.isEmpty())
        return;

    std::unique_ptr<juce::XmlElement> document;
    const auto* section = findSettingsSection (settingsName, document);
    if (section == nullptr)
        return;

    s.m_bNormalizeIR = section->getBoolAttribute ("m_bNormalizeIR", false);
    s.m_bPerceptualNormalization = section->getBoolAttribute ("m_bPerceptualNormalization", true);
    s.m_iLowerPowerClipHz = section->getIntAttribute ("m_iLowerPowerClipHz", 0);
    s.m_iUpperPowerClipHz = section->getIntAttribute ("m_iUpperPowerClipHz", 0);
    s.extremeDamping = section->hasAttribute ("m_fExtremePowerDampingThresholdDb");
    s.m_fExtremePowerDampingThresholdDb = section->getDoubleAttribute ("m_fExtremePowerDampingThresholdDb", 20.0);

    // Read as a number and truncated; a value no int can hold keeps the default.
    const double chunk = section->getDoubleAttribute ("m_iPlayerFFTChunkSize", 512.0);
    if (std::isfinite (chunk) && chunk > double (std::numeric_limits<int>::min())
        && chunk < double (std::numeric_limits<int>::max()))
        s.m_iPlayerFFTChunkSize = static_cast<int> (chunk);
}
