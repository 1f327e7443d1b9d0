/*
 * Walks a ray straight down from the scene's top for each picture point and turns what it meets
 * into a colour. On a hit, march takes the normal from the slope of the distance function, asks
 * the scene for the surface colour and darkens it by occlusion and shadow. A ray that reaches the
 * panel, or runs out of steps, returns only shadow as black with alpha. The scene must have both
 * functions set.
 */
#include "tools/qv-artgen/raymarch.h"

namespace artgen
{
float sdRoundCone (Vec3 p, Vec3 a, Vec3 b, float r1, float r2)
{
    const Vec3 ba = b - a;
    const float l2 = ba.dot (ba);
    const float rr = r1 - r2;
    const float a2 = l2 - rr * rr;
    // The ends a and b must differ, as this divides by their squared distance. The lengths below
    // stay scaled by l2 until il2 undoes it.
    const float il2 = 1.0f / l2;
    const Vec3 pa = p - a;
    const float y = pa.dot (ba);
    const float z = y - l2;
    const Vec3 q = pa * l2 - ba * y;
    const float x2 = q.dot (q);
    const float y2 = y * y * l2;
    const float z2 = z * z * l2;
    const float k = (rr < 0.0f ? -1.0f : 1.0f) * rr * rr * x2;
    if ((z < 0.0f ? -1.0f : 1.0f) * a2 * z2 > k)
        return std::sqrt (x2 + z2) * il2 - r2;
    if ((y < 0.0f ? -1.0f : 1.0f) * a2 * y2 < k)
        return std::sqrt (x2 + y2) * il2 - r1;
    return (std::sqrt (x2 * a2 * il2) + y * rr) * il2 - r1;
}

namespace
{
Vec3 normalAt (const MarchedScene& scene, Vec3 p)
{
    const float e = 0.01f;
    auto d = [&] (Vec3 q) { return scene.distance (q).d; };
    return Vec3 { d ({ p.x + e, p.y, p.z }) - d ({ p.x - e, p.y, p.z }),
                  d ({ p.x, p.y + e, p.z }) - d ({ p.x, p.y - e, p.z }),
                  d ({ p.x, p.y, p.z + e }) - d ({ p.x, p.y, p.z - e }) }
        .normalised();
}

float softShadow (const MarchedScene& scene, Vec3 origin, Vec3 towardsLight)
{
    float result = 1.0f, t = 0.05f;
    for (int i = 0; i < 64 && t < 60.0f; ++i)
    {
        const float h = scene.distance (origin + towardsLight * t).d;
        if (h < 0.001f)
            return 0.0f;
        // The tightest clearance relative to distance sets the penumbra: softness 6, h 0.25 at t 3
        // gives 0.5.
        result = std::min (result, scene.shadowSoftness * h / t);
        t += std::clamp (h, 0.05f, 2.0f);
    }
    return clamp01 (result);
}
} // namespace

RGBA march (const MarchedScene& scene, float x, float y)
{
    static const Lighting light;
    // Shadows fall from a higher light than the key: short and soft, as
    // under a studio's overhead box.
    static const Vec3 shadowLight = Vec3 { -0.22f, -0.32f, 0.92f }.normalised();
    float z = scene.top;
    for (int i = 0; i < 160; ++i)
    {
        const auto hit = scene.distance ({ x, y, z });
        if (hit.d < 0.004f)
        {
            const Vec3 p { x, y, z };
            const Vec3 n = normalAt (scene, p);
            auto colour = scene.surface (hit.material, p, n);
            // Pieces shade each other: a short occlusion probe along the
            // normal darkens creases and the feet of walls.
            float occlusion = 0.0f;
            for (int k = 1; k <= 3; ++k)
            {
                const float step = 0.6f * (float) k;
                // Open flat ground adds nothing, as the distance there equals the step. Three
                // fully blocked probes add 0.3 each, so ao falls to about 0.6.
                occlusion += (step - scene.distance (p + n * step).d) / (float) (k * 2);
            }
            const float ao = clamp01 (1.0f - 0.45f * occlusion);
            // The start is lifted off the surface, or the shadow ray would meet the surface it
            // leaves and return 0.
            const float lit = 0.55f + 0.45f * softShadow (scene, p + n * 0.02f, shadowLight);
            return { colour.r * ao * lit, colour.g * ao * lit, colour.b * ao * lit, colour.a };
        }
        z -= std::max (hit.d * 0.9f, 0.002f);
        if (z <= 0.0f)
            break;
    }
    const float s = softShadow (scene, { x, y, 0.0f }, shadowLight);
    return { 0, 0, 0, scene.shadowStrength * (1.0f - s) };
}
} // namespace artgen
