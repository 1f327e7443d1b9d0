#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// A picture file states its size in its first bytes, and the decoder takes
// memory for that many pixels whatever the file holds: a PNG of 1.56 MB can
// say 40000 x 40000 (6.4 GB once decoded). Every image that arrives from a
// module, a bank or a picked file is measured from its header before it is
// decoded, and decoded only within these bounds.
namespace qv
{
// Far beyond any panel, filmstrip or background the program ships (those
// hold at most 4 million pixels); 128 MB once decoded.
constexpr juce::int64 kMaxImagePixels = (juce::int64) 1 << 25;
constexpr int kMaxImageSide = 1 << 16;

// What the first bytes of a picture say: its format and the size of the
// image it decodes to (a GIF's first frame). Unknown, 0 x 0, for bytes that
// are none of those; a size of 0 where the header is cut short. Every reader
// of picture headers asks this one.
enum class ImageFormat
{
    unknown,
    png,
    jpeg,
    gif
};
struct ImageHeader
{
    ImageFormat format = ImageFormat::unknown;
    juce::int64 width = 0, height = 0;
};
ImageHeader readImageHeader (const void* data, size_t size);

// Empty when the size the header of a PNG, JPEG or GIF states (every frame,
// for a GIF) is within the bounds, or when the bytes are none of those;
// otherwise why it is refused.
juce::String checkImageBounds (const void* data, size_t size);
// The same for a size in pixels that a drawing would be rendered at.
juce::String checkImageBounds (double width, double height);

// The image the bytes hold, decoded only within the bounds (and the budget
// of the panel being built, if any); an invalid image otherwise, with
// refusal (when given) set to why. A damaged PNG, JPEG or GIF is refused
// with what is wrong with it; bytes that are none of those give an invalid
// image and no refusal. Always ARGB, premultiplied.
juce::Image decodeBoundedImage (const void* data, size_t size, juce::String* refusal = nullptr);
// The same for a file's bytes; a missing or unreadable file gives no
// refusal, one that is no regular file or larger than any picture file
// could be gives one.
juce::Image decodeBoundedImage (const juce::File& file, juce::String* refusal = nullptr);
constexpr juce::int64 kMaxImageFileBytes = (juce::int64) 512 << 20;

//==============================================================================
// What all the pictures of one panel may take together once decoded (and
// scaled): each within the bounds above, a dozen of them took the editor
// past what a capped address space gives. 64 million pixels, five times the
// bundled panel that takes most (a rack face at twice the size, 51 MB).
constexpr juce::int64 kMaxPanelPictureBytes = (juce::int64) 256 << 20;

// While one exists, the pictures decoded on its thread, the drawings
// rendered and the pictures scaled for a panel are counted against its
// limit, and those past it are refused before they take memory. The
// pictures it refused are told in one notice when it goes, naming the
// panel. A budget made while another is open on the thread leaves the
// counting to the outer one.
class PanelPictureBudget
{
public:
    explicit PanelPictureBudget (const juce::String& panelName, juce::int64 limitBytes = kMaxPanelPictureBytes);
    ~PanelPictureBudget();

    juce::int64 getUsedBytes() const noexcept { return used; }
    const juce::StringArray& getLeftOut() const noexcept { return leftOut; }

    // Empty when width x height more ARGB pixels fit the budget of this
    // thread (or no budget is open) and counts them; else why not.
    static juce::String charge (double width, double height);

private:
    friend void tellPictureRefused (const juce::String&, const juce::String&);

    juce::String panel;
    juce::int64 limit = 0, used = 0;
    juce::String refusal;
    juce::StringArray leftOut;
    bool counting = false;

    JUCE_DECLARE_NON_COPYABLE (PanelPictureBudget)
};

// "Error loading <name>: <why>" as an alert, once in an editor session (a
// panel is built again for each scale and view, and a refused picture was
// told each time); outside a session every time. A picture the panel
// budget refused is kept for the budget's own notice instead.
void tellPictureRefused (const juce::String& name, const juce::String& why);

// True the first time a notice is asked about in an editor session (and
// always outside one); the notices of pictures and panels ask it.
bool isFirstTellingInSession (const juce::String& text);

// An editor's time on screen: the notices told stay told until the last
// session open goes.
class PictureNoticeSession
{
public:
    PictureNoticeSession();
    ~PictureNoticeSession();
    JUCE_DECLARE_NON_COPYABLE (PictureNoticeSession)
};
} // namespace qv
