/*
 * Draws the pictures of the interface's controls (knobs, switches, LEDs, fader parts and the
 * cabinet picker's images) at two scales and appends them as strips or pictures to the folder it
 * is given. Knobs take their normals from a height field and are shaded directly, switches,
 * bezels, fader caps and screws are distance functions run through the ray marcher, and LED lenses
 * and the loudspeaker compute their normals by formula. Geometry is written in logical pixels or
 * in fractions of the picture, so both scales show the same shape. makeControls drives the whole
 * set, while single knob frames, fader tracks and screws can also be drawn on their own.
 */
#include "tools/qv-artgen/catalogue.h"
#include "tools/qv-artgen/controls.h"
#include "tools/qv-artgen/raymarch.h"

#include <algorithm>

namespace artgen
{
namespace
{
// Materials ------------------------------------------------------------------------

Material bakelite()
{
    // The base of several other looks: glossyBakelite and the dark material in partSurface copy it
    // and override a few fields, so a change to ambient or diffuse here also shifts the chicken
    // head, the wells and the holes.
    Material m;
    m.albedo = { 0.055f, 0.052f, 0.05f, 1 };
    m.ambient = 0.55f;
    m.diffuse = 0.55f;
    m.specular = 0.16f;
    m.shininess = 45.0f;
    m.reflection = 0.24f;
    return m;
}

// The chicken head's polished top.
Material glossyBakelite()
{
    auto m = bakelite();
    m.albedo = { 0.07f, 0.062f, 0.058f, 1 };
    m.reflection = 0.42f;
    m.specular = 0.22f;
    return m;
}

Material whitePaint()
{
    Material m;
    // Bright whatever the light: a pointer must read at a glance.
    m.albedo = { 0.97f, 0.96f, 0.93f, 1 };
    m.ambient = 0.80f;
    m.diffuse = 0.22f;
    m.specular = 0.03f;
    m.shininess = 20.0f;
    m.reflection = 0.03f;
    return m;
}

Material greyPaint()
{
    // Only the albedo differs from whitePaint, so the ticks keep its high ambient share and stay
    // evenly grey however the knob is turned.
    auto m = whitePaint();
    m.albedo = { 0.50f, 0.50f, 0.49f, 1 };
    return m;
}

Material chrome()
{
    Material m;
    m.albedo = { 0.30f, 0.31f, 0.33f, 1 };
    m.ambient = 0.25f;
    m.diffuse = 0.25f;
    m.specular = 0.55f;
    m.shininess = 90.0f;
    m.reflection = 0.95f;
    m.tint = { 0.95f, 0.97f, 1.0f, 1 };
    m.frontCard = 0.55f;
    return m;
}

Material nickel()
{
    // Ambient, diffuse and the front card come from chrome. The lower reflection and shininess
    // with the warmer tint are what tell nuts, washers and screws apart from the chrome parts
    // beside them.
    auto m = chrome();
    m.albedo = { 0.44f, 0.43f, 0.41f, 1 };
    m.reflection = 0.70f;
    m.specular = 0.35f;
    m.shininess = 40.0f;
    m.tint = { 0.98f, 0.95f, 0.88f, 1 };
    return m;
}

// Knobs --------------------------------------------------------------------------------
//
// A knob is a height field over its frame: the height in logical pixels at
// each point, from which the normal follows. The pointer, the ticks and the
// knurls turn with the knob, the light does not.

struct KnobPoint
{
    float height = -1.0f; // below 0: not on the knob
    // Used directly as an index into the materials array in knobColour, so a new number needs an
    // entry at the same place there.
    int material = 0;     // 0 plastic, 1 white paint, 2 grey paint, 3 polished plastic
    float shadow = 1.0f;  // light reaching the point (1 unshadowed)
};

// Distance from p to an uneven capsule that starts at the origin with radius
// r1 and ends at (length, 0) in (u, v) with radius r2.
float capsuleDistance (float u, float v, float r1, float r2, float length)
{
    // Folding v with abs leaves one flank to solve. b is the sine of the flank's slope and k tells
    // which part is nearest: below 0 the start circle, above a * length the end circle, otherwise
    // the straight flank. For the arm (0.29, 0.07, 0.82), b is 0.268 and a 0.963; the point (0.89,
    // 0) gives k = 0.857, above 0.790, so the distance is 0.07 - 0.07 = 0, the very tip. length
    // must not be 0.
    const float px = std::abs (v), py = u;
    const float b = (r1 - r2) / length;
    const float a = std::sqrt (std::max (0.0f, 1.0f - b * b));
    const float k = -b * px + a * py;
    if (k < 0.0f)
        return std::hypot (px, py) - r1;
    if (k > a * length)
        return std::hypot (px, py - length) - r2;
    return a * px + b * py - r1;
}

// Rounded edge profile: 0 at the outline, 1 once t (distance inside over
// the edge width) reaches 1.
float roundedEdge (float t)
{
    // A quarter circle, steep at the outline and level at the plateau: t = 0.5 already gives 0.87.
    // The clamp keeps points further inside at exactly 1, so callers can pass any distance without
    // limiting it first.
    t = clamp01 (t);
    return std::sqrt (std::max (0.0f, 1.0f - (1.0f - t) * (1.0f - t)));
}

// The shape of one knob at one rotation. Offsets dx and dy are logical pixels from the frame's
// centre; they are divided by half on the way in and heights are multiplied by half on the way
// out, so one set of proportions serves every size.
struct KnobGeometry
{
    KnobStyle style;
    float half; // R, half the frame size
    float angle;

    // (u, v): along the pointer and across it, in units of R.
    void local (float dx, float dy, float& u, float& v) const
    {
        // At angle 0 this gives u = -dy and v = dx, so the pointer aims at the top of the picture,
        // where y is smallest. A positive angle turns it clockwise: at 90 degrees u = dx, pointing
        // right.
        const float s = std::sin (angle), c = std::cos (angle);
        u = (dx * s - dy * c) / half;
        v = (dx * c + dy * s) / half;
    }

    // Signed distance (units of R) to the chicken head's outline.
    static float headDistance (float u, float v)
    {
        // A boss and two tapering capsules, the arm reaching u = 0.82 + 0.07 = 0.89 and the tail u
        // = -(0.40 + 0.21) = -0.61. smoothMin fillets the joints; a plain min would leave creases
        // that show up in the normals. The arm must end below 1 or the frame would cut it off.
        const float boss = std::hypot (u, v) - 0.31f;
        const float arm = capsuleDistance (u, v, 0.29f, 0.07f, 0.82f);
        const float tail = capsuleDistance (-u, v, 0.29f, 0.21f, 0.40f);
        return smoothMin (smoothMin (boss, arm, 0.10f), tail, 0.08f);
    }

    float silhouetteDistance (float dx, float dy) const
    {
        // Serves only the shadow on the panel, negative inside the knob. The radii 0.90 and 0.62
        // repeat the outer limits in at() and have to change together with them, or the shadow
        // would come loose from the knob's edge.
        const float r = std::hypot (dx, dy) / half;
        if (style == KnobStyle::round)
            return r - 0.90f;
        float u, v;
        local (dx, dy, u, v);
        return std::min (r - 0.62f, headDistance (u, v));
    }

    KnobPoint at (float dx, float dy) const
    {
        // Starts out as "not on the knob": returning k untouched leaves the height at -1, which
        // knobColour takes as the sign to draw the panel's shadow instead of a surface.
        KnobPoint k;
        const float r = std::hypot (dx, dy) / half;
        float u, v;
        local (dx, dy, u, v);
        const float theta = std::atan2 (v, u);

        // Tests for one of count marks spread evenly round the knob. t is the angle to the nearest
        // mark, and t * r turns it into an arc length, so marks keep their width from r0 to r1.
        // With 24 marks the step is 15 degrees: theta = 16 degrees gives t = 1 degree and index 1.
        // Adding a full turn keeps fmod's argument positive, since atan2 can be negative. Index 0
        // lies under the pointer.
        auto tick = [&] (float r0, float r1, float width, int count, bool skipPointer) {
            if (r < r0 || r > r1)
                return false;
            const float step = 2.0f * pi / (float) count;
            float t = std::fmod (theta + 2.0f * pi + 0.5f * step, step) - 0.5f * step;
            const int index = (int) std::lround ((theta + 2.0f * pi) / step) % count;
            if (skipPointer && index == 0)
                return false;
            return std::abs (t * r) < width;
        };

        if (style == KnobStyle::round)
        {
            if (r > 0.90f)
                return k;
            // The three zones meet at matching heights: the skirt climbs to 0.04 + 0.13 = 0.17 at
            // r = 0.62, where the wall starts, and the wall reaches 0.17 + 0.22 = 0.39 at r =
            // 0.575, where the cap's edge starts. knobColour differentiates these heights, so a
            // step between zones would appear as a hard ring.
            if (r > 0.62f)
            {
                // The skirt: a cone with a rounded rim; printed ticks and the
                // pointer's continuation turn with it.
                k.height = (0.04f + (0.90f - r) / 0.28f * 0.13f) * roundedEdge ((0.90f - r) / 0.05f);
                if (u > 0.0f && std::abs (v) < std::max (0.05f, 1.0f / half) && r > 0.64f && r < 0.87f)
                    k.material = 1;
                else if (tick (0.68f, 0.84f, 0.022f, 24, true))
                    k.material = 2;
                // The cap's shadow on the skirt.
                const float sx = dx / half + 0.09f, sy = dy / half + 0.13f;
                k.shadow = 0.55f + 0.45f * smoothstep (0.52f, 0.66f, std::hypot (sx, sy));
            }
            else if (r > 0.575f)
            {
                // The knurled wall of the cap.
                k.height = 0.17f + (0.62f - r) / 0.045f * 0.22f + 0.006f * std::sin (theta * 40.0f);
            }
            else
            {
                // Cap edge, then the slightly domed top with the pointer.
                const float top = 0.44f + 0.025f * (1.0f - (r / 0.5f) * (r / 0.5f));
                // The edge rises from 0.39 to the dome over a width of 0.09, and the dome itself
                // peaks at 0.465 in the centre. The pointer's half width below has a floor of 0.8
                // logical pixels: on the small knob, with half = 20.5, that is 0.039 and replaces
                // 0.036, so the line doesn't thin out.
                k.height = 0.39f + (top - 0.39f) * roundedEdge ((0.575f - r) / 0.09f);
                if (u > 0.08f && u < 0.50f && std::abs (v) < std::max (0.036f, 0.8f / half))
                    k.material = 1;
            }
            // Heights were built in units of R. knobColour divides height differences by a step in
            // logical pixels, so without this factor the slopes would be too shallow by a factor
            // of half.
            k.height *= half;
            return k;
        }

        // Chicken head on a round knurled base.
        const float head = headDistance (u, v);
        // Base and head are worked out as separate heights, each -1 where it is absent, and the
        // higher one wins further down. The head starts from baseTop even where it overhangs the
        // base, so its outline keeps the same thickness all round.
        const float baseTop = 0.11f;
        float baseHeight = -1.0f;
        if (r <= 0.62f)
        {
            baseHeight = baseTop * roundedEdge ((0.62f - r) / 0.05f);
            if (r > 0.56f)
                baseHeight += 0.004f * std::sin (theta * 60.0f);
        }
        float headHeight = -1.0f;
        if (head < 0.0f)
        {
            // A ridge along the pointer's axis that fades to nothing at |v| = 0.35. The full
            // height needs 0.11 of distance to the outline, which the narrow tip never has: at u =
            // 0.82 the outline is 0.07 away, giving about 0.456 against 0.48 over the boss, so the
            // arm drops a little towards its end.
            const float crown = 0.02f * (1.0f - std::min (1.0f, std::abs (v) / 0.35f));
            headHeight = baseTop + (0.46f - baseTop) * roundedEdge (-head / 0.11f) + crown;
        }
        if (headHeight < 0.0f && baseHeight < 0.0f)
            return k;
        if (headHeight >= baseHeight)
        {
            k.height = headHeight * half;
            k.material = 3;
            // The pointer line stays at least 0.05 inside the outline, so white never spills down
            // the head's rounded flank. The 0.8 pixel floor widens it on the small knob from 0.030
            // to 0.039.
            if (-head > 0.05f && std::abs (v) < std::max (0.030f, 0.8f / half) && u > 0.02f && u < 0.76f)
                k.material = 1;
        }
        else
        {
            k.height = baseHeight * half;
            // No mark is skipped here, unlike on the skirt: the one in line with the pointer lies
            // under the arm, and points under the head never reach this branch.
            if (tick (0.44f, 0.57f, 0.02f, 30, false))
                k.material = 2;
            // The head's shadow on the base, cast towards the lower right.
            float su, sv;
            local (dx + 0.30f * half, dy + 0.44f * half, su, sv);
            k.shadow = 0.5f + 0.5f * smoothstep (-0.05f, 0.08f, headDistance (su, sv));
        }
        return k;
    }
};

// Colours one point of a knob frame, with (x, y) in logical pixels from the frame's top left
// corner. Off the knob it returns black with a varying alpha, so the panel beneath shows through
// darkened; on the knob it returns an opaque shaded colour.
RGBA knobColour (const KnobGeometry& knob, float x, float y)
{
    const float dx = x - knob.half, dy = y - knob.half;
    const auto k = knob.at (dx, dy);
    if (k.height < 0.0f)
    {
        // The panel around it: the knob's soft shadow.
        const float d = knob.silhouetteDistance (dx - 0.05f * knob.half, dy - 0.08f * knob.half);
        const float contact = knob.silhouetteDistance (dx, dy);
        const float a = 0.50f * (1.0f - smoothstep (-0.10f, 0.12f, d)) + 0.25f * (1.0f - smoothstep (0.0f, 0.05f, contact));
        return { 0, 0, 0, std::min (0.7f, a) };
    }
    // The distance between the height samples grows with the knob, about 0.25 logical pixels on
    // the small one, so edges and knurls look alike at each size.
    const float e = 0.012f * knob.half;
    auto h = [&] (float ox, float oy) {
        // Off the knob the height counts as 0, the panel's level. Letting the -1 marker through
        // would tilt the normals along the rim by a drop that doesn't exist.
        const auto p = knob.at (dx + ox, dy + oy);
        return p.height < 0.0f ? 0.0f : p.height;
    };
    // Central differences give the slopes, and the normal of a height field is (-dh/dx, -dh/dy,
    // 1). The differences are taken in the frame's own axes and not in (u, v), which is why the
    // light stays put while the knob turns.
    const Vec3 n = Vec3 { -(h (e, 0) - h (-e, 0)) / (2 * e), -(h (0, e) - h (0, -e)) / (2 * e), 1.0f }.normalised();
    // The order is that of KnobPoint::material. Being static, the table is built on the first call
    // only, not once per sample.
    static const Material materials[4] = { bakelite(), whitePaint(), greyPaint(), glossyBakelite() };
    auto c = shade (materials[k.material], n);
    return { c.r * k.shadow, c.g * k.shadow, c.b * k.shadow, 1.0f };
}

// Metal parts through the ray marcher ------------------------------------------------

enum PieceMaterial
{
    chromeMaterial = 1,
    nickelMaterial,
    darkMaterial,
    blackPlasticMaterial,
    whitePaintMaterial,
    lensMaterial,
    glowMaterial,
};

// Maps the id that a distance function stored in its SceneHit to a shaded colour. An id without a
// case of its own comes out as black plastic, so a part that needs another look, such as the push
// button's glowing ring, must be handled by the scene's own surface function first.
RGBA partSurface (int material, Vec3, Vec3 n)
{
    switch (material)
    {
        case chromeMaterial: return shade (chrome(), n);
        case nickelMaterial: return shade (nickel(), n);
        case darkMaterial:
        {
            auto m = bakelite();
            m.albedo = { 0.02f, 0.02f, 0.02f, 1 };
            m.reflection = 0.05f;
            return shade (m, n);
        }
        case blackPlasticMaterial: return shade (bakelite(), n);
        case whitePaintMaterial: return shade (whitePaint(), n);
        default: return shade (bakelite(), n);
    }
}

// A bat-handle toggle switch seen from the front: hex nut, threaded bushing
// and the lever tilted up, down or pointing at the viewer.
Strip toggleStrip (const juce::String& name, const std::vector<float>& tilts)
{
    // The order of tilts becomes the order of the frames, and it is repeated for both scales, so
    // frame n shows the same position in either strip.
    Strip strip;
    strip.name = name;
    const float w = 28, h = 56, cx = 14, cy = 28;
    for (int s = 0; s < 2; ++s)
        for (float tilt : tilts)
        {
            MarchedScene scene;
            const Vec3 base { cx, cy, 3.0f };
            // y grows downwards, so the minus sign makes a positive tilt point up. With tilt 0.62
            // the direction is (0, -0.58, 0.81): the bat's end centre, 16.5 along it, moves from y
            // = 28 to about 18.4 and stands about 16.4 above the panel.
            const Vec3 dir = Vec3 { 0.0f, -std::sin (tilt), std::cos (tilt) }.normalised();
            scene.distance = [=] (Vec3 p) {
                const Vec3 q = p - Vec3 { cx, cy, 0.0f };
                SceneHit nut { sdHexPrism (q, 7.2f, 0.0f, 2.4f, 0.5f), nickelMaterial };
                // max (a, -b) cuts b out of a, here the bore the lever comes through. The sine
                // adds ridges 0.12 high to the wall, one every 0.7 along z, which read as a
                // thread.
                const float bushing = std::max (sdCylinder (q, 4.6f, 0.0f, 4.4f) + 0.12f * std::sin (q.z * 9.0f),
                                                -sdCylinder (q, 2.5f, 3.6f, 6.0f));
                SceneHit collar { bushing, chromeMaterial };
                // Stem and bat overlap between 8 and 9 along the lever and are blended by
                // smoothMin, so the slim stem swells into the bat without a visible joint.
                const float stem = sdRoundCone (p, base, base + dir * 9.0f, 2.1f, 1.55f);
                const float bat = sdRoundCone (p, base + dir * 8.0f, base + dir * 16.5f, 1.6f, 2.6f);
                SceneHit lever { smoothMin (stem, bat, 1.0f), chromeMaterial };
                SceneHit hole { std::max (sdCylinder (q, 2.6f, 3.4f, 4.3f), -sdCylinder (q, 2.4f, 0.0f, 3.0f)),
                                darkMaterial };
                return nearest (nearest (nut, collar), nearest (lever, hole));
            };
            scene.surface = partSurface;
            scene.shadowStrength = 0.5f;
            auto image = makeImage ((int) (w * scales[s]), (int) (h * scales[s]));
            render (image, scales[s], 3, [&] (float x, float y) { return march (scene, x, y); });
            strip.frames[s].push_back (image);
        }
    return strip;
}

// A stomp switch from above: washer, big hex nut, threaded bushing and the
// round actuator, up or pressed down.
Strip footswitchStrip()
{
    Strip strip;
    strip.name = "footswitch_E.b.filmstrip";
    const float size = 64, c = 32;
    for (int s = 0; s < 2; ++s)
        for (float press : { 0.0f, 2.6f })
        {
            MarchedScene scene;
            scene.distance = [=] (Vec3 p) {
                const Vec3 q = p - Vec3 { c, c, 0.0f };
                SceneHit washer { std::max (sdRoundedCylinder (q, 19.0f, 0.0f, 1.0f, 0.4f),
                                            -sdCylinder (q, 10.5f, -1.0f, 2.0f)),
                                  nickelMaterial };
                SceneHit nut { sdHexPrism (q, 14.5f, 1.0f, 5.0f, 0.9f), nickelMaterial };
                const float thread = sdCylinder (q, 10.0f, 1.0f, 8.0f) + 0.25f * std::sin (q.z * 5.0f);
                SceneHit bushing { std::max (thread, -sdCylinder (q, 7.4f, 6.0f, 10.0f)), chromeMaterial };
                // The only value that differs between the two frames: 12.5 up and 9.9 pressed.
                // Cylinder, sphere and cut below are all placed relative to it, so the actuator
                // sinks without changing its crown.
                const float top = 12.5f - press;
                // The sphere would stand 1.4 above top (6.9 - 5.5). The cut at q.z - top slices
                // that off and leaves a flat disc of radius 4.2 with rounded shoulders. The
                // bushing's bore of 7.4 leaves a narrow gap round the 6.8 wide cylinder.
                const float cap = smoothMin (sdCylinder (q, 6.8f, 4.0f, top - 2.0f),
                                             sdSphere (q - Vec3 { 0, 0, top - 5.5f }, 6.9f), 1.2f);
                SceneHit actuator { std::max (cap, q.z - top), chromeMaterial };
                return nearest (nearest (washer, nut), nearest (bushing, actuator));
            };
            scene.surface = partSurface;
            scene.shadowStrength = 0.55f;
            scene.shadowSoftness = 4.0f;
            auto image = makeImage ((int) (size * scales[s]), (int) (size * scales[s]));
            render (image, scales[s], 3, [&] (float x, float y) { return march (scene, x, y); });
            strip.frames[s].push_back (image);
        }
    return strip;
}

// A round push button: chrome bezel, black cap; hovered the cap's rim
// catches more light, pressed it sits lower and an amber ring lights up.
Strip pushButtonStrip()
{
    Strip strip;
    strip.name = "pushbutton_E.b.filmstrip";
    const float size = 36, c = 18;
    for (int s = 0; s < 2; ++s)
        for (int state = 0; state < 3; ++state)
        {
            // Frame 0 is the button at rest, 1 hovered, 2 pressed. Hovering changes only the cap's
            // colour in the surface function; pressing changes the geometry and the ring's
            // material.
            const bool on = state == 2;
            MarchedScene scene;
            const float top = on ? 4.0f : 5.6f;
            scene.distance = [=] (Vec3 p) {
                const Vec3 q = p - Vec3 { c, c, 0.0f };
                SceneHit bezel { std::max (sdRoundedCylinder (q, 13.0f, 0.0f, 3.2f, 1.2f),
                                           -sdCylinder (q, 10.0f, -1.0f, 5.0f)),
                                 chromeMaterial };
                SceneHit ring { std::max (sdCylinder (q, 10.0f, 0.0f, 1.6f), -sdCylinder (q, 8.6f, -1.0f, 3.0f)),
                                on ? glowMaterial : darkMaterial };
                SceneHit cap { sdRoundedCylinder (q, 8.4f, 0.0f, top, 1.6f), blackPlasticMaterial };
                return nearest (nearest (bezel, ring), cap);
            };
            scene.surface = [state] (int material, Vec3 p, Vec3 n) -> RGBA {
                // The lit ring returns a fixed colour without shading, so neither the light's
                // direction nor a reflection makes one side of it dimmer. The other materials go
                // through partSurface first, and the hovered cap is then lifted by a factor and an
                // offset, since a factor alone would hardly show on near black.
                if (material == glowMaterial)
                    return { 1.0f, 0.72f, 0.25f, 1.0f };
                auto colour = partSurface (material, p, n);
                if (material == blackPlasticMaterial && state == 1)
                    colour = { colour.r * 1.5f + 0.03f, colour.g * 1.5f + 0.03f, colour.b * 1.5f + 0.03f, 1.0f };
                return colour;
            };
            auto image = makeImage ((int) (size * scales[s]), (int) (size * scales[s]));
            render (image, scales[s], 3, [&] (float x, float y) { return march (scene, x, y); });
            if (on)
            {
                // The light spills over the bezel.
                auto glow = makeImage (image.getWidth(), image.getHeight());
                render (glow, scales[s], 2, [&] (float x, float y) {
                    const float r = std::hypot (x - c, y - c);
                    // A Gaussian band centred on r = 9.3, the middle of the ring between 8.6 and
                    // 10. Alpha is 0.55 there and has dropped to 0.20 at r = 11.7, well onto the
                    // bezel.
                    const float a = 0.55f * std::exp (-std::pow ((r - 9.3f) / 2.4f, 2.0f));
                    return RGBA { 1.0f, 0.62f, 0.15f, a };
                });
                juce::Graphics g (image);
                g.drawImageAt (glow, 0, 0);
            }
            strip.frames[s].push_back (image);
        }
    return strip;
}

// LEDs -----------------------------------------------------------------------------------

struct LedColour
{
    // Goes into three file names (lamp, bezel and strip), so changing it renames all of them.
    const char* name;
    RGBA colour;
};

// Odd like the knob frames, which puts the centre, 16.5, in the middle of a pixel at scale 1. The
// bezel's radius of 7.6 leaves nearly 9 logical pixels round it for the glow of the lit frame.
constexpr float ledFrame = 33.0f;

// The lamp of an LED: a coloured dome lens, unlit (the LED control derives
// its lit look and glow from this picture).
RGBA ledLens (RGBA colour, float radius, float x, float y, float centre, bool faceted, bool lit)
{
    const float dx = x - centre, dy = y - centre;
    const float r = std::hypot (dx, dy);
    if (r > radius)
        return {};
    // The height of a half sphere over the point, which makes n a unit normal after dividing by
    // radius. The max keeps a rounding error at the rim from reaching the square root as a
    // negative number.
    const float z = std::sqrt (std::max (0.0f, radius * radius - r * r));
    Vec3 n { dx / radius, dy / radius, z / radius };
    if (faceted)
    {
        // A cut jewel: rings of flat facets.
        const float ring = std::floor (r / radius * 4.0f);
        // Rings 0 to 3 carry 6, 12, 18 and 24 facets, and all points of a facet share one normal,
        // which gives the flat cut look. At 0.6 of the radius the ring is 2 with 18 facets of 20
        // degrees and a lean of 0.625. Exactly at the rim the ring becomes 4 and the lean would be
        // 1.125; the cap of 0.97 keeps the square root real.
        const float sectors = 6.0f + ring * 6.0f;
        const float phi = std::atan2 (dy, dx);
        const float facet = (std::floor (phi / (2.0f * pi) * sectors) + 0.5f) / sectors * 2.0f * pi
                            + (ring > 1.5f ? pi / sectors : 0.0f);
        const float rr = std::min (0.97f, (ring + 0.5f) / 4.0f);
        n = Vec3 { std::cos (facet) * rr, std::sin (facet) * rr, std::sqrt (1.0f - rr * rr) };
    }
    Material m;
    const float inner = lit ? 1.0f : 0.42f;
    m.albedo = { colour.r * inner, colour.g * inner, colour.b * inner, 1 };
    m.ambient = lit ? 1.0f : 0.55f;
    m.diffuse = 0.35f;
    m.specular = 0.6f;
    m.shininess = 70.0f;
    m.reflection = faceted ? 0.55f : 0.35f;
    auto c = shade (m, n);
    // The chip inside: a darker core seen through the lens (unlit), a white
    // hot core (lit).
    const float core = std::exp (-(r * r) / (radius * radius * 0.08f));
    // core falls to about a third at 0.28 of the radius, 1.3 logical pixels on the small LEDs.
    // Lit, it mixes in up to 75 percent near white; unlit, it darkens the centre by up to 35
    // percent. An unlit jewel is left alone so that its facets stay clear.
    if (lit)
        c = mix (c, RGBA { 1.0f, 0.97f, 0.9f, 1 }, 0.75f * core);
    else if (! faceted)
        c = { c.r * (1.0f - 0.35f * core), c.g * (1.0f - 0.35f * core), c.b * (1.0f - 0.35f * core), 1 };
    // Soft edge of the lens.
    c.a = smoothstep (radius, radius - 0.5f, r);
    return c;
}

// The chrome bezel an LED sits in.
MarchedScene ledBezel (float centre, float inner, float outer, bool knurled)
{
    MarchedScene scene;
    // The captures are copies because the scene is returned and marched after the arguments are
    // gone; capturing by reference would leave it reading dead stack memory.
    scene.distance = [=] (Vec3 p) {
        const Vec3 q = p - Vec3 { centre, centre, 0.0f };
        float ring = std::max (sdRoundedCylinder (q, outer, 0.0f, 2.6f, 0.9f), -sdCylinder (q, inner, -1.0f, 4.0f));
        // 36 waves round the rim, faded in over the outermost 1.5 logical pixels, so the knurling
        // shapes the outside while the inner lip next to the lens stays smooth.
        if (knurled)
            ring += 0.12f * std::sin (std::atan2 (q.y, q.x) * 36.0f) * smoothstep (outer - 1.5f, outer, std::hypot (q.x, q.y));
        SceneHit bezel { ring, chromeMaterial };
        // A low dark ring that reaches 1.0 inwards of the bezel's opening. The lens is a little
        // smaller than the opening (4.6 in 5.0, the jewel 8.4 in 8.8), and this ring fills the gap
        // between them with shadow.
        SceneHit well { std::max (sdCylinder (q, inner + 0.3f, 0.0f, 0.8f), -sdCylinder (q, inner - 1.0f, -1.0f, 2.0f)),
                        darkMaterial };
        return nearest (bezel, well);
    };
    scene.surface = partSurface;
    scene.shadowStrength = 0.45f;
    return scene;
}

void addLeds (Folder& shared)
{
    const LedColour colours[] = { { "red", { 1.0f, 0.10f, 0.06f, 1 } },
                                  { "green", { 0.15f, 1.0f, 0.25f, 1 } },
                                  { "amber", { 1.0f, 0.62f, 0.08f, 1 } } };
    const float c = ledFrame * 0.5f;
    for (const auto& colour : colours)
    {
        Picture lamp, bezel;
        lamp.name = juce::String ("led_") + colour.name + ".png";
        bezel.name = juce::String ("ledbg_") + colour.name + ".png";
        Strip strip;
        strip.name = juce::String ("led_") + colour.name + "_E.b.filmstrip";
        for (int s = 0; s < 2; ++s)
        {
            const int px = (int) (ledFrame * scales[s]);
            lamp.images[s] = makeImage (px, px);
            render (lamp.images[s], scales[s], 3,
                    [&] (float x, float y) { return ledLens (colour.colour, 4.6f, x, y, c, false, false); });
            bezel.images[s] = makeImage (px, px);
            const auto scene = ledBezel (c, 5.0f, 7.6f, false);
            render (bezel.images[s], scales[s], 3, [&] (float x, float y) { return march (scene, x, y); });

            // Two frames, off and on with its glow, for indicator buttons.
            auto off = bezel.images[s].createCopy();
            {
                juce::Graphics g (off);
                g.drawImageAt (lamp.images[s], 0, 0);
            }
            // A juce::Image shares its pixels when it is assigned, so drawing the glow and the lit
            // lens needs a real copy; otherwise the bezel picture stored below would be lit as
            // well.
            auto on = bezel.images[s].createCopy();
            renderOver (on, scales[s], 2, [&] (float x, float y) {
                // The glow goes on before the lens, so it brightens the bezel but not the lens's
                // own colour. It has fallen to an alpha of about 0.02 at 16.5 from the centre,
                // which keeps the frame's straight edge from showing.
                const float r = std::hypot (x - c, y - c);
                return colour.colour.withAlpha (0.85f * std::exp (-std::pow (r / 8.5f, 2.0f)));
            });
            renderOver (on, scales[s], 3,
                        [&] (float x, float y) { return ledLens (colour.colour, 4.6f, x, y, c, false, true); });
            // Off must come first, as the frame index is the button's state.
            strip.frames[s] = { off, on };
        }
        shared.pictures.push_back (lamp);
        shared.pictures.push_back (bezel);
        shared.strips.push_back (strip);
    }

    // The amplifier's pilot light: a red jewel in a knurled bezel.
    Picture jewel, jewelBezel;
    jewel.name = "led_jewel_red.png";
    jewelBezel.name = "ledbg_jewel_red.png";
    // The same lens and bezel functions at nearly twice the size, with facets and knurling
    // switched on. It is stored only as a lamp and bezel pair, without a strip of two frames.
    const float size = 44.0f, jc = 22.0f;
    for (int s = 0; s < 2; ++s)
    {
        const int px = (int) (size * scales[s]);
        jewel.images[s] = makeImage (px, px);
        render (jewel.images[s], scales[s], 3, [&] (float x, float y) {
            return ledLens ({ 0.95f, 0.12f, 0.08f, 1 }, 8.4f, x, y, jc, true, false);
        });
        jewelBezel.images[s] = makeImage (px, px);
        const auto scene = ledBezel (jc, 8.8f, 12.8f, true);
        render (jewelBezel.images[s], scales[s], 3, [&] (float x, float y) { return march (scene, x, y); });
    }
    shared.pictures.push_back (jewel);
    shared.pictures.push_back (jewelBezel);
}

// Faders ------------------------------------------------------------------------------------

// A fader cap seen from above: a rounded block with a dished, ribbed top
// and a white line across its middle. Vertical faders' thumbs are taller
// than wide, horizontal ones the cap turned by 90 degrees.
juce::Image faderThumb (bool horizontal, bool silver, float scale)
{
    const float length = 38, width = 22;
    const float w = horizontal ? length : width, h = horizontal ? width : length;
    MarchedScene scene;
    scene.distance = [=] (Vec3 p) {
        // Work in the cap's own frame: a along its travel axis, b across.
        const float a = (horizontal ? p.x - w * 0.5f : p.y - h * 0.5f);
        const float b = (horizontal ? p.y - h * 0.5f : p.x - w * 0.5f);
        // Half sizes of the cap, 16 along the travel and 8.5 across. They stop 3 and 2.5 logical
        // pixels short of the picture's edge, which leaves room for the shadow the cap throws on
        // the panel.
        const float ha = length * 0.5f - 3.0f, hb = width * 0.5f - 2.5f, top = 9.0f;
        // A rounded box with a concave top.
        const float r = 2.2f;
        // The usual rounded box: distances to a box shrunk by r, with r taken off again at the
        // end. The min term gives the depth inside, the length term the distance outside, and one
        // of them is 0 at any point.
        const float qa = std::abs (a) - (ha - r), qb = std::abs (b) - (hb - r), qz = std::abs (p.z - top * 0.5f) - (top * 0.5f - r);
        float box = std::min (std::max (qa, std::max (qb, qz)), 0.0f)
                    + Vec3 { std::max (qa, 0.0f), std::max (qb, 0.0f), std::max (qz, 0.0f) }.length() - r;
        // The top is a parabola along the travel axis: 7.4 high in the middle, 7.8 at a = 8 and
        // the full 9.0 at the ends, a hollow for the fingertip.
        const float dish = p.z - (top - 1.6f + 1.6f * (a / ha) * (a / ha));
        // Ribs one every 2.6 logical pixels, faded out between 11 and 13 from the middle so that
        // the raised ends stay smooth. The max below intersects box and dish, so the ribs shape
        // only the top.
        const float ribs = 0.18f * std::sin (a * 2.4f) * (1.0f - smoothstep (ha - 5.0f, ha - 3.0f, std::abs (a)));
        box = std::max (box, dish + ribs);
        // The white line is painted by position and has no geometry of its own. The height test at
        // 6.8 lies just below the dish's lowest point, about 7.2, so the line covers the top and
        // stops shortly after it turns over the sides.
        return SceneHit { box, std::abs (a) < 0.7f && p.z > top - 2.2f ? (int) whitePaintMaterial
                                                                         : (silver ? (int) nickelMaterial : (int) blackPlasticMaterial) };
    };
    scene.surface = partSurface;
    scene.shadowStrength = 0.5f;
    auto image = makeImage ((int) (w * scale), (int) (h * scale));
    render (image, scale, 3, [&] (float x, float y) { return march (scene, x, y); });
    return image;
}

void addFaders (Folder& shared)
{
    const struct
    {
        const char* name;
        bool horizontal, silver;
    } faders[] = { { "fader_E.h.filmstrip", true, false },
                   { "fader_E.v.filmstrip", false, false },
                   { "horizdefaultfader_E.h.filmstrip", true, true },
                   { "vertdefaultfader_E.v.filmstrip", false, true } };
    for (const auto& f : faders)
    {
        Strip strip;
        // A thumb looks the same wherever it stands, so each of these strips holds a single frame
        // per scale.
        strip.name = f.name;
        for (int s = 0; s < 2; ++s)
            strip.frames[s] = { faderThumb (f.horizontal, f.silver, scales[s]) };
        shared.strips.push_back (strip);
    }

    for (bool horizontal : { true, false })
    {
        Picture track;
        track.name = horizontal ? "fader_track_h.png" : "fader_track_v.png";
        const float length = 160, width = 14;
        for (int s = 0; s < 2; ++s)
        {
            track.images[s] = makeImage ((int) ((horizontal ? length : width) * scales[s]),
                                         (int) ((horizontal ? width : length) * scales[s]));
            Canvas canvas (track.images[s], scales[s]);
            drawFaderTrack (canvas.g, horizontal ? juce::Rectangle<float> (0, 0, length, width)
                                                 : juce::Rectangle<float> (0, 0, width, length),
                            horizontal);
        }
        shared.pictures.push_back (track);
    }
}

// The cabinet picker's pictures -------------------------------------------------------------------

// A loudspeaker seen from the front, filling the picture: the picker places
// the recording positions in percent of the picture, the cap within 14 %
// of the width from the centre and the cone's edge at 39 %.
RGBA speakerCone (float x, float y, float size)
{
    // Works in fractions of the picture's width, from the centre outwards: cap to 0.14, cone to
    // 0.39, surround to 0.44, gasket to 0.50. At size 180 the cap ends 25.2 and the cone 70.2 from
    // the centre. The first two limits are tied to where the picker places its positions and can't
    // be moved on their own.
    const float c = size * 0.5f;
    const float dx = (x - c) / size, dy = (y - c) / size; // in picture widths
    const float r = std::hypot (dx, dy);
    const float phi = std::atan2 (dy, dx);
    Material paper;
    paper.albedo = { 0.13f, 0.125f, 0.12f, 1 };
    paper.ambient = 0.55f;
    paper.diffuse = 0.6f;
    paper.specular = 0.03f;
    paper.reflection = 0.04f;
    if (r < 0.14f)
    {
        // The dust cap: a felt dome.
        const float t = r / 0.14f;
        // The factor 0.85 keeps z at 0.39 on the cap's rim instead of 0, so the felt still faces
        // the viewer there and doesn't turn black before the edge is darkened on purpose.
        const float z = std::sqrt (std::max (0.0f, 1.0f - t * t * 0.85f));
        Vec3 n { dx / 0.14f * 0.75f, dy / 0.14f * 0.75f, z };
        auto m = paper;
        const float felt = 0.85f + 0.3f * fbm (x * 0.6f, y * 0.6f, 3, 11);
        m.albedo = { 0.10f * felt, 0.10f * felt, 0.10f * felt, 1 };
        auto col = shade (m, n);
        const float edge = smoothstep (0.125f, 0.14f, r);
        return mix (col, RGBA { 0.05f, 0.05f, 0.05f, 1 }, edge * 0.6f);
    }
    if (r < 0.39f)
    {
        // The cone: sloping away from the cap, with a few concentric
        // corrugations and the paper's fibres.
        const float t = (r - 0.14f) / 0.25f;
        // The slope eases from 0.55 at the cap to 0.35 at the edge, and three ripples ride on it
        // that die out towards the surround. The minus signs in the normal lean it towards the
        // centre, which makes the surface read as a hollow and not as a dome.
        const float slope = 0.55f - 0.2f * t;
        const float ridge = 0.25f * std::sin (t * pi * 6.0f) * (1.0f - t);
        const float tilt = slope + ridge;
        Vec3 n { -dx / r * tilt, -dy / r * tilt, 1.0f };
        auto m = paper;
        // The noise changes quickly with the angle and slowly with the radius, which stretches it
        // into streaks running outwards like fibres. A second noise over x and y breaks up their
        // regularity.
        const float fibre = 0.9f + 0.2f * valueNoise (phi * 60.0f, r * 8.0f, 5) + 0.1f * fbm (x * 0.3f, y * 0.3f, 3, 9);
        m.albedo = { paper.albedo.r * fibre, paper.albedo.g * fibre, paper.albedo.b * fibre, 1 };
        auto col = shade (m, n);
        // The cap's shadow on the cone.
        const float s = smoothstep (0.13f, 0.19f, std::hypot (dx + 0.02f, dy + 0.03f));
        return { col.r * (0.6f + 0.4f * s), col.g * (0.6f + 0.4f * s), col.b * (0.6f + 0.4f * s), 1 };
    }
    if (r < 0.44f)
    {
        // The rubber surround: a half roll.
        const float t = (r - 0.39f) / 0.05f;
        const float tilt = std::cos (t * pi) * 1.6f;
        Vec3 n { dx / r * tilt, dy / r * tilt, 1.0f };
        Material rubber = paper;
        rubber.albedo = { 0.06f, 0.06f, 0.065f, 1 };
        rubber.specular = 0.25f;
        rubber.shininess = 25.0f;
        rubber.reflection = 0.12f;
        return shade (rubber, n);
    }
    if (r < 0.50f)
    {
        // The basket's gasket ring with its mounting holes.
        const float t = (r - 0.44f) / 0.06f;
        // Only the inner fifth, up to r = 0.452, is bevelled towards the centre; the rest of the
        // ring lies flat and takes one even tone.
        Vec3 n { dx / r * (t < 0.2f ? -1.0f : 0.0f), dy / r * (t < 0.2f ? -1.0f : 0.0f), 1.0f };
        Material metal;
        metal.albedo = { 0.16f, 0.16f, 0.17f, 1 };
        metal.ambient = 0.5f;
        metal.diffuse = 0.5f;
        metal.specular = 0.2f;
        metal.shininess = 30.0f;
        metal.reflection = 0.2f;
        auto col = shade (metal, n);
        for (int i = 0; i < 8; ++i)
        {
            // Eight holes 45 degrees apart, the first at 22.5 so that none sits exactly on the
            // horizontal or vertical axis. At radius 0.47 and 0.014 wide either way they span
            // 0.456 to 0.484, inside the ring.
            const float a = (float) i * pi / 4.0f + pi / 8.0f;
            const float hx = std::cos (a) * 0.47f, hy = std::sin (a) * 0.47f;
            const float d = std::hypot (dx - hx, dy - hy);
            if (d < 0.014f)
                col = mix (col, RGBA { 0.02f, 0.02f, 0.02f, 1 }, smoothstep (0.014f, 0.010f, d));
        }
        return col.withAlpha (smoothstep (0.50f, 0.495f, r));
    }
    return {};
}

void addPickerImages (Folder& shared)
{
    Picture cone;
    cone.name = "generic_speaker_cone.png";
    const float size = 180;
    for (int s = 0; s < 2; ++s)
    {
        cone.images[s] = makeImage ((int) (size * scales[s]), (int) (size * scales[s]));
        render (cone.images[s], scales[s], 3, [&] (float x, float y) { return speakerCone (x, y, size); });
    }
    shared.pictures.push_back (cone);

    // The chosen recording position: a bright dot with a teal rim.
    Picture dot;
    dot.name = "selected_dot.png";
    const float d = 14, c = 7;
    for (int s = 0; s < 2; ++s)
    {
        dot.images[s] = makeImage ((int) (d * scales[s]), (int) (d * scales[s]));
        render (dot.images[s], scales[s], 3, [&] (float x, float y) {
            // Stacked core over rim over halo. Each layer is a full disc with a soft edge, at
            // about 3, 4 and 7 logical pixels, so the rim is visible only where the core ends. The
            // halo reaches zero at 6.8, just before the picture's edge at 7.
            const float r = std::hypot (x - c, y - c);
            const RGBA halo { 0.03f, 0.85f, 0.69f, 0.55f * smoothstep (6.8f, 4.0f, r) };
            const RGBA core { 1.0f, 1.0f, 1.0f, smoothstep (3.1f, 2.5f, r) };
            const RGBA rim { 0.03f, 0.85f, 0.69f, smoothstep (4.3f, 3.8f, r) };
            return over (core, over (rim, halo));
        });
    }
    shared.pictures.push_back (dot);
}
} // namespace

// Public ----------------------------------------------------------------------------------------

float knobFrameSize (KnobSize size)
{
    switch (size)
    {
        // Odd sizes put the centre on a pixel's centre, so a pointer at 12
        // o'clock covers whole pixels at scale 1.
        case KnobSize::small: return 41.0f;
        case KnobSize::medium: return 53.0f;
        case KnobSize::large: return 67.0f;
    }
    return 53.0f;
}

juce::String knobName (KnobStyle style, KnobSize size)
{
    // Gives names such as "knob_chicken_s" or "knob_round_l", without the strip suffix, which
    // makeControls appends.
    return juce::String ("knob_") + (style == KnobStyle::chicken ? "chicken" : "round") + "_"
           + (size == KnobSize::small ? "s" : size == KnobSize::medium ? "m" : "l");
}

juce::Image renderKnobFrame (KnobStyle style, KnobSize size, float scale, float position)
{
    const float frame = knobFrameSize (size);
    // The fields are filled in the order of their declaration: style, half the frame, angle. half
    // is both the knob's unit of length and its centre in the frame, so it has to come from the
    // same frame size as the image.
    KnobGeometry knob { style, frame * 0.5f, knobAngle (position) };
    auto image = makeImage ((int) (frame * scale), (int) (frame * scale));
    render (image, scale, 3, [&] (float x, float y) { return knobColour (knob, x, y); });
    return image;
}

juce::Image renderSelectorFrame (float scale, float angle)
{
    // Takes the angle in radians as it is, without knobAngle, because the selector's stops are
    // unevenly spaced and don't fit a position from 0 to 1.
    KnobGeometry knob { KnobStyle::chicken, selectorFrameSize * 0.5f, angle };
    auto image = makeImage ((int) (selectorFrameSize * scale), (int) (selectorFrameSize * scale));
    render (image, scale, 3, [&] (float x, float y) { return knobColour (knob, x, y); });
    return image;
}

void drawFaderTrack (juce::Graphics& g, juce::Rectangle<float> area, bool horizontal)
{
    // A slot cut into the panel: dark inside, a shadowed upper lip and a lit
    // lower lip.
    const float thickness = horizontal ? area.getHeight() : area.getWidth();
    const auto slot = horizontal ? area.withSizeKeepingCentre (area.getWidth(), thickness * 0.36f)
                                 : area.withSizeKeepingCentre (thickness * 0.36f, area.getHeight());
    // Half of the slot's 0.36, so its ends are half circles: a track 14 thick gets a slot of 5.04
    // and corners of 2.52.
    const float corner = thickness * 0.18f;
    g.setColour (juce::Colour (0x50ffffff));
    // Drawn before the slot, which then covers most of it. Growing by 0.8 and moving down by 0.8
    // cancel out at the top and leave 1.6 showing at the bottom, so the light appears on the lower
    // lip only, with a thin trace at the sides.
    g.fillRoundedRectangle (slot.translated (0.0f, 0.8f).expanded (0.8f), corner + 0.8f);
    g.setColour (juce::Colour (0xff060606));
    g.fillRoundedRectangle (slot, corner);
    juce::ColourGradient inner (juce::Colour (0xcc000000), slot.getX(), slot.getY(), juce::Colour (0x00000000),
                                slot.getX(), slot.getBottom(), false);
    if (! horizontal)
        inner = juce::ColourGradient (juce::Colour (0xcc000000), slot.getX(), slot.getY(), juce::Colour (0x00000000),
                                      slot.getRight(), slot.getY(), false);
    g.setGradientFill (inner);
    g.fillRoundedRectangle (slot, corner);
    // A faint hairline along the middle of the slot, shortened by the corner radius at both ends
    // so that it stays within the straight part.
    g.setColour (juce::Colour (0x30ffffff));
    if (horizontal)
        g.fillRect (slot.getX() + corner, slot.getCentreY() - 0.25f, slot.getWidth() - 2 * corner, 0.5f);
    else
        g.fillRect (slot.getCentreX() - 0.25f, slot.getY() + corner, 0.5f, slot.getHeight() - 2 * corner);
}

void renderScrew (juce::Image& image, float scale, float cx, float cy, float radius, float slotAngle, bool phillips)
{
    MarchedScene scene;
    scene.distance = [=] (Vec3 p) {
        const Vec3 q = p - Vec3 { cx, cy, 0.0f };
        // A pan head: a flattened dome.
        float head = smoothMin (sdSphere ({ q.x, q.y, q.z * 2.2f + radius * 0.6f }, radius * 1.05f) / 2.2f,
                                sdCylinder (q, radius, 0.0f, radius * 0.25f), radius * 0.15f);
        // Removes what lies below the panel, since the flattened sphere's centre is under z = 0.
        // Stretching z by 2.2 is what flattened it, and dividing that distance by 2.2 keeps the
        // marcher from stepping through the surface.
        head = std::max (head, -q.z);
        const float ca = std::cos (slotAngle), sa = std::sin (slotAngle);
        const float u = q.x * ca + q.y * sa, v = -q.x * sa + q.y * ca;
        const float slotWidth = radius * 0.16f;
        float slot = std::max (std::abs (v) - slotWidth, std::abs (u) - radius * 0.78f);
        if (phillips)
            slot = std::min (slot, std::max (std::abs (u) - slotWidth, std::abs (v) - radius * 0.78f));
        // The slot counts only above 0.15 of the radius, which makes it a groove with a floor and
        // not a hole through the head. A cross head joins a second slot at right angles by min
        // before this limit, so both have the same depth.
        const float cut = std::max (slot, radius * 0.15f - q.z);
        return SceneHit { std::max (head, -cut), nickelMaterial };
    };
    scene.surface = partSurface;
    scene.top = radius * 2.0f;
    scene.shadowStrength = 0.5f;
    scene.shadowSoftness = 3.0f;
    // Only the screw's own square is rendered over the panel.
    const float extent = radius * 2.2f;
    const auto area = juce::Rectangle<float> (cx - extent, cy - extent, extent * 2.0f, extent * 2.0f);
    // Rounded outwards to whole pixels and then limited to the image: a screw over the edge is
    // drawn in part, and one wholly outside ends the call with nothing changed.
    const auto pixels = (area * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
    if (pixels.isEmpty())
        return;
    // A clipped juce::Image refers to the same pixels as its parent, so rendering into sub writes
    // straight into the caller's image.
    auto sub = image.getClippedImage (pixels);
    // The sub-image counts from its own corner, so the offset leads back to panel coordinates. It
    // is taken from the rounded pixels and not from cx - extent: with cx = 10, radius 3 and scale
    // 2 the square starts at pixel 6.8, is widened to 6, and ox is 3.0 where cx - extent would be
    // 3.4, shifting the screw.
    const float ox = (float) pixels.getX() / scale, oy = (float) pixels.getY() / scale;
    renderOver (sub, scale, 3, [&] (float x, float y) { return march (scene, x + ox, y + oy); });
}

void makeControls (Folder& shared)
{
    for (auto style : { KnobStyle::chicken, KnobStyle::round })
        for (auto size : { KnobSize::small, KnobSize::medium, KnobSize::large })
        {
            Strip strip;
            // Dividing by knobFrames - 1 below puts position 0 on the first frame and exactly 1 on
            // the last, so both end stops are drawn. It needs at least two frames.
            strip.name = knobName (style, size) + "_E.r.filmstrip";
            for (int s = 0; s < 2; ++s)
                for (int f = 0; f < knobFrames; ++f)
                    strip.frames[s].push_back (renderKnobFrame (style, size, scales[s], (float) f / (float) (knobFrames - 1)));
            shared.strips.push_back (strip);
        }

    // Frame 0 is the lowest value: the lever down (off), then the middle,
    // then up.
    const float tilt = 0.62f;
    shared.strips.push_back (toggleStrip ("toggle_2way_E.r.filmstrip", { -tilt, tilt }));
    shared.strips.push_back (toggleStrip ("toggle_3way_E.r.filmstrip", { -tilt, 0.0f, tilt }));
    shared.strips.push_back (footswitchStrip());
    shared.strips.push_back (pushButtonStrip());
    // The profiler wizard's six-way target selector: a large chicken head
    // pointing at the six captions the start page prints around it (bass,
    // clean, crunch, heavy, British, hot).
    {
        Strip strip;
        strip.name = juce::String (selectorStripName) + "_E.r.filmstrip";
        // Degrees clockwise from straight up, negative to the left, in the order of the frames.
        // The steps are uneven because they follow the printed captions, so a changed page layout
        // means new angles here.
        const float degrees[] = { -113.0f, -70.0f, -32.0f, 33.0f, 71.0f, 112.0f };
        for (int s = 0; s < 2; ++s)
            for (float d : degrees)
                strip.frames[s].push_back (renderSelectorFrame (scales[s], d * pi / 180.0f));
        shared.strips.push_back (strip);
    }
    // These three only append their own entries and read nothing from the folder, so they depend
    // neither on each other nor on the strips added above.
    addLeds (shared);
    addFaders (shared);
    addPickerImages (shared);
}
} // namespace artgen
