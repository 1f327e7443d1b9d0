#pragma once

// A tiny orthographic ray marcher for the small metal and plastic parts
// (toggle levers, footswitches, nuts, bezels, fader caps): the scene is a
// signed distance function in logical pixels with z towards the viewer and
// the panel at z = 0. What the rays miss is the panel: transparent, with the
// part's soft shadow cast on it.

#include "tools/qv-artgen/artkit.h"

#include <algorithm>

namespace artgen
{
struct SceneHit
{
    float d = 1.0e9f;
    int material = 0;
};

inline SceneHit nearest (SceneHit a, SceneHit b) { return a.d < b.d ? a : b; }

// Signed distance primitives (z is the depth axis).
inline float sdSphere (Vec3 p, float r) { return p.length() - r; }

// A cylinder around the z axis from z0 to z1.
inline float sdCylinder (Vec3 p, float r, float z0, float z1)
{
    const float dx = std::hypot (p.x, p.y) - r;
    const float dz = std::abs (p.z - 0.5f * (z0 + z1)) - 0.5f * (z1 - z0);
    return std::min (std::max (dx, dz), 0.0f) + std::hypot (std::max (dx, 0.0f), std::max (dz, 0.0f));
}

inline float sdRoundedCylinder (Vec3 p, float r, float z0, float z1, float rounding)
{
    return sdCylinder (p, r - rounding, z0 + rounding, z1 - rounding) - rounding;
}

// A hexagonal prism around the z axis: inner radius (across flats / 2), from
// z0 to z1, edges rounded.
inline float sdHexPrism (Vec3 p, float inner, float z0, float z1, float rounding)
{
    const float kx = -0.8660254f, ky = 0.5f, kz = 0.57735f;
    const float h = inner - rounding, half = 0.5f * (z1 - z0) - rounding;
    float x = std::abs (p.x), y = std::abs (p.y);
    const float z = std::abs (p.z - 0.5f * (z0 + z1));
    const float t = 2.0f * std::min (kx * x + ky * y, 0.0f);
    x -= t * kx;
    y -= t * ky;
    const float cx = std::clamp (x, -kz * h, kz * h);
    const float dx = std::hypot (x - cx, y - h) * (y - h < 0.0f ? -1.0f : 1.0f);
    const float dz = z - half;
    return std::min (std::max (dx, dz), 0.0f) + std::hypot (std::max (dx, 0.0f), std::max (dz, 0.0f)) - rounding;
}

// A torus around the z axis at height z.
inline float sdTorus (Vec3 p, float major, float minor, float z)
{
    return std::hypot (std::hypot (p.x, p.y) - major, p.z - z) - minor;
}

// A cone with rounded ends from a (radius r1) to b (radius r2).
float sdRoundCone (Vec3 p, Vec3 a, Vec3 b, float r1, float r2);

inline float smoothMin (float a, float b, float k)
{
    const float h = clamp01 (0.5f + 0.5f * (b - a) / k);
    return mix (b, a, h) - k * h * (1.0f - h);
}

struct MarchedScene
{
    std::function<SceneHit (Vec3)> distance;
    // Surface colour of a material at a point with its normal.
    std::function<RGBA (int material, Vec3 point, Vec3 normal)> surface;
    float top = 40.0f;           // rays start here
    float shadowStrength = 0.55f; // opacity of the shadow where the light is fully blocked
    float shadowSoftness = 6.0f;  // lower is softer
};

// The colour of the ray through logical (x, y).
RGBA march (const MarchedScene& scene, float x, float y);
} // namespace artgen
