/*
 * Supplies the constant data of the reverb: room records, room names, knob start values and the
 * knob curve. Records and names sit in two tables in the same order, and both lookups fall back to
 * entry 0 by the same test, so an index picks a record and its own name. The start values and the
 * curve are objects built at run time, each as a static inside its function. Two references at the
 * end call those functions during static initialisation, so both are normally built before the
 * reverb runs.
 */
#include "models/effects/reverb/elevenreverbdefaults.h"

namespace
{
// pattern, time scale, early offset ms, early gain, decay s, size, diffusion,
// feed spread, feed shape, damping Hz, low and high crossover Hz, low, mid
// and high decay ratios, late offset ms, late level, tone Hz, EQ low and high
// Hz, EQ low, mid and high gains, mix (never heard: the knob replaces it).
constexpr Reverb11Room kRooms[kReverb11RoomCount] = {
    { 16, 0.26f, 0.0021f, 1.0f, 0.3033f, 10.9f, 0.74f, 0.63f, 0.35f, 4700.0f, 484.0f, 3100.0f, 1.0f, 1.3f, 1.0f, 0.0125f, 1.0f, 5800.0f, 1100.0f, 4400.0f, 0.724436f, 1.0f, 1.0f, 0.44f },
    { 6, 0.36f, 0.0f, 1.0f, 0.221f, 6.9f, 0.32f, 0.63f, 0.35f, 3000.0f, 484.0f, 3100.0f, 1.0f, 1.3f, 1.1f, 0.0048f, 0.582f, 4000.0f, 1100.0f, 4400.0f, 0.9772372f, 0.85113806f, 1.0f, 0.5f },
    { 2, 1.0f, 0.0f, 0.724f, 0.564f, 19.0f, 0.65f, 0.72f, 0.4f, 3000.0f, 530.7f, 3700.0f, 1.0f, 1.0f, 1.0f, 0.0126f, 0.462f, 5400.0f, 498.0f, 3300.0f, 1.0f, 1.0f, 0.39810717f, 0.45f },
    { 2, 0.92f, 0.0f, 0.759f, 0.823f, 9.0f, 0.81f, 0.58f, 0.41f, 7800.0f, 484.0f, 3100.0f, 1.2f, 1.0f, 0.769f, 0.011f, 1.0f, 6200.0f, 707.4f, 4200.0f, 1.0f, 1.0f, 1.0f, 0.44f },
    { 2, 1.0f, 0.0f, 0.442f, 1.0f, 19.0f, 0.9f, 0.25f, 0.18f, 3800.0f, 752.0f, 3400.0f, 1.2f, 1.2f, 1.0f, 0.0f, 1.0f, 6600.0f, 498.0f, 3300.0f, 1.1091748f, 1.0f, 1.0f, 0.44f },
    { 5, 1.0f, 0.0021f, 0.221f, 0.6353f, 7.3f, 0.64f, 0.55f, 0.46f, 5600.0f, 585.1f, 4400.0f, 1.1f, 1.2f, 0.833f, 0.0135f, 1.0f, 7300.0f, 1200.0f, 4000.0f, 0.85113806f, 1.0115795f, 0.8912509f, 0.44f },
    { 2, 1.0f, 0.0f, 0.724f, 1.1f, 19.0f, 0.65f, 0.72f, 0.401f, 3200.0f, 530.7f, 3100.0f, 1.0f, 1.0f, 1.0f, 0.0168f, 0.462f, 6600.0f, 498.0f, 3300.0f, 1.0f, 1.0f, 0.66069347f, 0.45f },
    { 8, 1.0f, 0.0f, 0.359f, 1.0f, 10.9f, 0.65f, 0.4f, 0.41f, 8900.0f, 484.0f, 3100.0f, 1.0f, 1.3f, 1.1f, 0.0261f, 1.0f, 6200.0f, 707.4f, 4200.0f, 1.0f, 1.0592537f, 1.0f, 0.44f },
    { 8, 1.0f, 0.0f, 0.389f, 0.9437f, 10.9f, 0.81f, 0.65f, 0.41f, 7200.0f, 484.0f, 3100.0f, 1.2f, 1.0f, 0.91f, 0.0261f, 1.0f, 7800.0f, 707.4f, 4200.0f, 0.85113806f, 1.0f, 1.0f, 0.44f },
    { 4, 0.95f, 0.0021f, 1.0f, 0.7332f, 14.8f, 0.91f, 0.63f, 0.57f, 5600.0f, 484.0f, 3100.0f, 1.0f, 1.3f, 1.0f, 0.0167f, 0.724f, 4800.0f, 1100.0f, 4400.0f, 0.9332543f, 1.0f, 1.0f, 0.45f },
    { 4, 1.0f, 0.0f, 1.0f, 1.9f, 19.5f, 0.97f, 0.63f, 0.57f, 4500.0f, 650.2f, 3100.0f, 1.0f, 1.0f, 1.0f, 0.0462f, 0.38f, 5700.0f, 391.9f, 4400.0f, 1.2589254f, 0.724436f, 1.0f, 0.35f },
    { 4, 1.0f, 0.0f, 1.0f, 2.2f, 23.5f, 0.97f, 0.63f, 0.74f, 5200.0f, 650.2f, 3100.0f, 1.1f, 1.0f, 1.0f, 0.042f, 0.5495f, 6200.0f, 240.1f, 469.4f, 0.78523564f, 1.0115795f, 1.0f, 0.35f },
    { 7, 0.95f, 0.0f, 0.582f, 2.0f, 20.9f, 0.83f, 0.7f, 0.47f, 8300.0f, 430.0f, 3100.0f, 1.1f, 0.91f, 0.833f, 0.0261f, 1.0f, 8300.0f, 930.5f, 2500.0f, 1.0f, 0.8912509f, 1.0f, 0.35f },
    { 7, 1.0f, 0.0f, 0.631f, 1.7f, 30.6f, 1.0f, 0.7f, 0.49f, 5200.0f, 430.0f, 3100.0f, 1.0f, 1.0f, 1.0f, 0.0261f, 1.0f, 2800.0f, 430.0f, 3100.0f, 1.0f, 1.0f, 1.1091748f, 0.35f },
    { 7, 1.0f, 0.0f, 0.537f, 1.7f, 15.5f, 0.83f, 0.65f, 0.49f, 10500.0f, 383.8f, 3100.0f, 1.2f, 1.0f, 1.0f, 0.0261f, 1.0f, 10500.0f, 430.0f, 3100.0f, 1.0f, 1.0f, 1.0f, 0.35f },
    { 9, 1.0f, 0.0f, 0.398f, 2.4f, 31.0f, 0.71f, 0.66f, 0.21f, 3600.0f, 752.0f, 2500.0f, 1.0f, 1.4f, 1.0f, 0.0f, 1.0f, 3400.0f, 498.0f, 3300.0f, 1.0f, 1.0f, 1.0f, 0.35f },
    { 10, 1.0f, 0.0f, 0.407f, 2.6f, 38.0f, 0.8f, 0.97f, 0.38f, 2700.0f, 370.3f, 1000.0f, 1.1f, 2.0f, 1.6f, 0.03f, 1.0f, 2500.0f, 498.0f, 3300.0f, 1.0f, 1.0f, 1.0f, 0.35f },
    { 11, 1.0f, 0.0126f, 1.0f, 2.5f, 27.7f, 0.86f, 0.58f, 0.57f, 5800.0f, 1100.0f, 4500.0f, 1.3f, 1.0f, 1.0f, 0.0408f, 0.4519f, 5700.0f, 1200.0f, 4000.0f, 1.2022644f, 1.0f, 1.0f, 0.35f },
    { 12, 0.11f, 0.0f, 0.631f, 1.2f, 18.0f, 0.99f, 0.2f, 0.0f, 10100.0f, 885.0f, 2500.0f, 1.1f, 1.8f, 1.0f, 0.002f, 1.0f, 15900.0f, 498.0f, 3300.0f, 1.0f, 1.0f, 1.0f, 0.35f },
    { 0, 1.0f, 0.0f, 0.0f, 1.5f, 20.5f, 0.87f, 0.47f, 0.36f, 22000.0f, 430.0f, 3100.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 13500.0f, 430.0f, 3100.0f, 1.0f, 1.0f, 1.0f, 0.35f },
    { 0, 1.0f, 0.0f, 0.0f, 1.8f, 24.6f, 0.89f, 0.65f, 0.46f, 13500.0f, 430.0f, 3100.0f, 1.0f, 1.0f, 1.2f, 0.0f, 1.0f, 22000.0f, 1100.0f, 5100.0f, 1.0351422f, 1.2022644f, 1.0f, 0.35f },
    { 7, 1.0f, 0.0f, 0.631f, 6.0f, 34.6f, 1.0f, 0.7f, 0.49f, 5200.0f, 430.0f, 3100.0f, 1.0f, 1.0f, 1.0f, 0.0261f, 1.0f, 2800.0f, 430.0f, 3100.0f, 1.0f, 1.0f, 1.1091748f, 0.35f },
    { 10, 1.0f, 0.0f, 0.407f, 10.0f, 38.0f, 0.8f, 0.97f, 0.38f, 2700.0f, 370.3f, 1000.0f, 1.1f, 2.0f, 1.6f, 0.03f, 1.0f, 2500.0f, 498.0f, 3300.0f, 1.0f, 1.0f, 1.0f, 0.35f },
    { 18, 1.0f, 0.0f, 1.0f, 0.3f, 9.0f, 0.72f, 0.2f, 0.0f, 3000.0f, 484.0f, 3100.0f, 1.2f, 1.0f, 1.0f, 0.0f, 0.3f, 6000.0f, 200.0f, 8400.0f, 0.77624714f, 1.0f, 0.7943282f, 0.5f },
    { 2, 0.8f, 0.0f, 1.0f, 0.221f, 6.9f, 0.66f, 0.73f, 0.55f, 3000.0f, 484.0f, 3100.0f, 1.0f, 1.3f, 1.1f, 0.0028f, 0.2f, 4000.0f, 1100.0f, 4400.0f, 0.9772372f, 0.85113806f, 1.0f, 0.5f },
};

// The position of a name is the number of its room: entry 1, "Studio", goes with the record whose
// decay is 0.221 s. A new room has to enter both tables at the same place. The array size rejects
// a surplus name at compile time, but a missing one would leave a null pointer at the end.
constexpr const char* kRoomNames[kReverb11RoomCount] = {
    "Echo Room Short", "Studio", "Small Room", "Jazz Club", "Small Music Club", "Garage", "Medium Room",
    "Medium Tiled Room", "Medium Wood Room", "Small Theater", "Medium Theater", "Big Theater", "Rich Hall",
    "Concert Hall", "Bright Hall", "Church", "Cathedral", "Arena", "Small Plate", "Medium Plate", "Long Plate",
    "Extra Long 1", "Extra Long 2", "Early Reflection 1", "Early Reflection 2",
};
} // namespace

const ZEPH_Reverb11Defaults& reverb11Defaults()
{
    // The language runs this construction once, on the first call, and makes other threads wait
    // for it. A static at namespace scope could be read from another source file before its
    // constructor had run.
    static const ZEPH_Reverb11Defaults defaults;
    return defaults;
}

const FxBreakpointCurve<float>& reverb11ToneCurve()
{
    // The outer factors are reciprocal, so the knob ends halve and double: a room decay of 1.1 s
    // gives 0.55 s at 0, 1.1 s at 0.5 and 2.2 s at 1.
    static const FxBreakpointCurve<float> curve { { 0.0f, 0.5f }, { 0.5f, 1.0f }, { 1.0f, 2.0f } };
    return curve;
}

const Reverb11Room& reverb11Room (uint32_t index) noexcept
{
    // Index 24 is the last record; 25 gives record 0, and so does a negative number converted to
    // uint32_t, since it becomes very large. The reference points into the constant table and
    // stays valid for the whole run.
    return kRooms[index < uint32_t (kReverb11RoomCount) ? index : 0u];
}

const char* reverb11RoomName (uint32_t index) noexcept
{
    // This test has to match the one in reverb11Room, or an index past the table would play one
    // room and show the name of another.
    return kRoomNames[index < uint32_t (kReverb11RoomCount) ? index : 0u];
}

namespace
{
// Nothing reads these two references; binding them is what calls the functions. If another static
// asked earlier, the objects already exist and only the references are bound.
[[maybe_unused]] const ZEPH_Reverb11Defaults& builtAtStartUp = reverb11Defaults();
[[maybe_unused]] const FxBreakpointCurve<float>& curveBuiltAtStartUp = reverb11ToneCurve();
} // namespace
