#include "models/amps/ampsim/ampsimtapers.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace ampsim
{
TaperCurve taperCurves[taperCurveCount];

namespace
{
constexpr double standardPositions[11] = { 1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.0 };

// A few curves list amplitudes above unity; they are kept as the decibel
// values they stand for.
double amp (double dB)
{
    return std::pow (10.0, dB / 20.0);
}

void buildAll()
{
    // Source order is the knob's high end first: the build reverses it.
    static const double y0[11] = { 0.0, -2.0, -3.0, -4.0, -5.0, -6.0, -7.0, -8.0, -9.0, -10.0, -12.0 };
    static SPU::MakeTaperArgs_Std11Pt a0 (y0, decibelsToGain);
    static const double y1[11] = { 0.0, -2.0, -4.0, -6.0, -8.0, -10.0, -12.0, -13.0, -14.0, -16.0, -18.0 };
    static SPU::MakeTaperArgs_Std11Pt a1 (y1, decibelsToGain);
    static const double y2[11] = { 0.0, -4.0, -6.0, -8.0, -10.0, -12.0, -14.0, -16.0, -18.0, -20.0, -24.0 };
    static SPU::MakeTaperArgs_Std11Pt a2 (y2, decibelsToGain);
    static const double y4[11] = { 0.0, -6.0, -9.0, -12.0, -15.0, -18.0, -21.0, -24.0, -27.0, -30.0, -36.0 };
    static SPU::MakeTaperArgs_Std11Pt a4 (y4, decibelsToGain);
    static const TaperPoint p5[2] = { { 1.0, 1.0 }, { 0.0, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<2> a5 (p5, nullptr, identityValue);
    static const TaperPoint p6[2] = { { 1.0, 0.0 }, { 0.0, 0.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<2> a6 (p6, nullptr, identityValue);
    static const TaperPoint p8[2] = { { 1.0, 1.0 }, { 0.0, 0.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<2> a8 (p8, nullptr, identityValue);
    static const double y9[11] = { 1.0, 0.86, 0.72, 0.58, 0.44, 0.32, 0.24, 0.18, 0.12, 0.06, 0.0 };
    static SPU::MakeTaperArgs_Std11Pt a9 (y9, identityValue);
    static const double y10[11] = { 1.0, 0.82, 0.64, 0.46, 0.28, 0.12, 0.08, 0.06, 0.04, 0.02, 0.0 };
    static SPU::MakeTaperArgs_Std11Pt a10 (y10, identityValue);
    static const double y11[11] = { 1.0, 0.64, 0.44, 0.3, 0.2, 0.125, 0.08, 0.048, 0.025, 0.012, 0.0 };
    static SPU::MakeTaperArgs_Std11Pt a11 (y11, identityValue);
    static const double y12[11] = { 1.0, 0.84, 0.68, 0.5, 0.3, 0.18, 0.11, 0.068, 0.025, 0.012, 0.0 };
    static SPU::MakeTaperArgs_Std11Pt a12 (y12, identityValue);
    static const double y13[11] = { 1.0, 0.6, 0.36, 0.21, 0.13, 0.077, 0.047, 0.028, 0.017, 0.01, 0.0 };
    static SPU::MakeTaperArgs_Std11Pt a13 (y13, identityValue);
    static const double y15[11] = { 0.999, 0.8, 0.6, 0.4, 0.2, 0.088, 0.01, 0.0025, 0.0008, 0.0002, 2e-05 };
    static SPU::MakeTaperArgs_Std11Pt a15 (y15, identityValue);
    static const TaperPoint p16[4] = { { 1.0, 6.6 }, { 0.5, 18.0 }, { 0.3, 14.0 }, { 0.2, 12.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<4> a16 (p16, &taperCurves[15], identityValue);
    static const TaperPoint p17[3] = { { 1.0, 49.0 }, { 0.5, 10.8 }, { 0.2, 8.8 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a17 (p17, &taperCurves[15], identityValue);
    static const TaperPoint p18[4] = { { 1.0, 6000.0 }, { 0.5, 8000.0 }, { 0.3, 8000.0 }, { 0.0, 9000.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<4> a18 (p18, nullptr, identityValue);
    static const double y19[11] = { 0.0, -4.0, -8.0, -11.0, -16.0, -22.0, -28.0, -35.0, -42.0, -50.0, -200.0 };
    static SPU::MakeTaperArgs_Std11Pt a19 (y19, decibelsToGain);
    static const TaperPoint p20[3] = { { 1.0, 16.0 }, { 0.5, 32.0 }, { 0.2, 42.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a20 (p20, &taperCurves[19], identityValue);
    static const TaperPoint p21[4] = { { 1.0, 8.0 }, { 0.7, 18.0 }, { 0.5, 30.0 }, { 0.2, 40.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<4> a21 (p21, &taperCurves[19], identityValue);
    static const double y22[11] = { 0.0, -4.0, -7.0, -8.0, -10.0, -11.0, -12.0, -13.0, -14.0, -14.0, -14.0 };
    static SPU::MakeTaperArgs_Std11Pt a22 (y22, decibelsToGain);
    static const TaperPoint p24[5] = { { 1.0, 5000.0 }, { 0.8, 10000.0 }, { 0.5, 11000.0 }, { 0.2, 12000.0 }, { 0.0, 12000.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<5> a24 (p24, nullptr, identityValue);
    static const TaperPoint p25[9] = { { 1.0, 3000.0 }, { 0.8, 3000.0 }, { 0.6, 6000.0 }, { 0.5, 12000.0 }, { 0.4, 16000.0 }, { 0.3, 24000.0 }, { 0.2, 28000.0 }, { 0.1, 28000.0 }, { 0.0, 28000.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<9> a25 (p25, nullptr, identityValue);
    static const double y26[11] = { 1.0, 0.98, 0.945, 0.87, 0.75, 0.58, 0.36, 0.21, 0.1, 0.035, 0.0 };
    static SPU::MakeTaperArgs_Std11Pt a26 (y26, identityValue);
    static const double y27[11] = { 1.0, 1.0, 1.0, 1.0, 1.0, amp (1.0), amp (4.0), amp (8.0), amp (11.0), amp (15.0), amp (16.0) };
    static SPU::MakeTaperArgs_Std11Pt a27 (y27, identityValue);
    static const TaperPoint p28[5] = { { 1.0, -100.0 }, { 0.8, -12.0 }, { 0.5, -5.0 }, { 0.2, -2.5 }, { 0.0, -1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<5> a28 (p28, nullptr, decibelsToGain);
    static const TaperPoint p29[3] = { { 1.0, 330.0 }, { 0.1, 330.0 }, { 0.0, 120.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a29 (p29, nullptr, identityValue);
    static const double y30[11] = { 1.0, 0.84, 0.68, 0.5, 0.32, 0.18, 0.11, 0.068, 0.025, 0.012, 0.0 };
    static SPU::MakeTaperArgs_Std11Pt a30 (y30, identityValue);
    static const double y31[11] = { 1.0, 0.84, 0.7, 0.56, 0.42, 0.28, 0.16, 0.088, 0.045, 0.022, 0.0 };
    static SPU::MakeTaperArgs_Std11Pt a31 (y31, identityValue);
    static const double y32[11] = { 0.0, -2.0, -4.0, -6.0, -7.0, -8.0, -9.0, -10.0, -11.0, -12.0, -12.0 };
    static SPU::MakeTaperArgs_Std11Pt a32 (y32, decibelsToGain);
    static const TaperPoint p33[5] = { { 1.0, 2800.0 }, { 0.8, 5600.0 }, { 0.5, 6200.0 }, { 0.2, 6700.0 }, { 0.0, 6700.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<5> a33 (p33, nullptr, identityValue);
    static const TaperPoint p34[5] = { { 1.0, -100.0 }, { 0.8, -12.0 }, { 0.5, -5.0 }, { 0.2, -2.5 }, { 0.0, -1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<5> a34 (p34, nullptr, decibelsToGain);
    static const TaperPoint p35[3] = { { 1.0, 660.0 }, { 0.1, 660.0 }, { 0.0, 240.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a35 (p35, nullptr, identityValue);
    static const TaperPoint p36[3] = { { 1.0, 18.0 }, { 0.5, 15.0 }, { 0.1, 14.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a36 (p36, &taperCurves[2], identityValue);
    static const TaperPoint p37[3] = { { 1.0, 24.0 }, { 0.5, 20.0 }, { 0.1, 14.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a37 (p37, &taperCurves[2], identityValue);
    static const TaperPoint p38[3] = { { 1.0, 1.6 }, { 0.5, 1.4 }, { 0.0, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a38 (p38, nullptr, identityValue);
    static const double y39[11] = { 0.0, -5.0, -8.0, -12.0, -17.0, -22.0, -27.0, -31.0, -36.0, -40.0, -44.0 };
    static SPU::MakeTaperArgs_Std11Pt a39 (y39, decibelsToGain);
    static const TaperPoint p40[3] = { { 1.0, 22.0 }, { 0.5, 38.6 }, { 0.1, 76.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a40 (p40, &taperCurves[2], identityValue);
    static const TaperPoint p41[3] = { { 1.0, 21.6 }, { 0.5, 28.3 }, { 0.1, 79.2 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a41 (p41, &taperCurves[2], identityValue);
    static const TaperPoint p42[3] = { { 1.0, 1.0 }, { 0.5, 1.0 }, { 0.0, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a42 (p42, nullptr, identityValue);
    static const TaperPoint p43[3] = { { 1.0, 18.0 }, { 0.5, 18.0 }, { 0.1, 15.6 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a43 (p43, &taperCurves[2], identityValue);
    static const TaperPoint p44[3] = { { 1.0, 14.8 }, { 0.5, 14.8 }, { 0.1, 11.9 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a44 (p44, &taperCurves[2], identityValue);
    static const TaperPoint p45[3] = { { 1.0, 1.9 }, { 0.5, 1.2 }, { 0.0, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a45 (p45, nullptr, identityValue);
    static const double y46[11] = { 0.0, -4.0, -6.0, -8.0, -10.0, -12.0, -13.0, -13.0, -14.0, -14.0, -14.0 };
    static SPU::MakeTaperArgs_Std11Pt a46 (y46, decibelsToGain);
    static const TaperPoint p47[5] = { { 1.0, 1400.0 }, { 0.8, 1400.0 }, { 0.5, 3000.0 }, { 0.2, 3200.0 }, { 0.0, 3200.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<5> a47 (p47, nullptr, identityValue);
    static const double y48[11] = { 0.0, -2.0, -3.0, -6.0, -8.0, -10.0, -12.0, -15.0, -20.0, -28.0, -40.0 };
    static SPU::MakeTaperArgs_Std11Pt a48 (y48, decibelsToGain);
    static const TaperPoint p49[3] = { { 1.0, 12.9 }, { 0.5, 10.8 }, { 0.2, 9.9 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a49 (p49, &taperCurves[2], identityValue);
    static const TaperPoint p50[3] = { { 1.0, 22.6 }, { 0.5, 18.7 }, { 0.2, 17.6 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a50 (p50, &taperCurves[2], identityValue);
    static const TaperPoint p51[3] = { { 1.0, 1.3 }, { 0.5, 1.14 }, { 0.0, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a51 (p51, nullptr, identityValue);
    static const double y52[11] = { 0.0, -2.0, -4.0, -5.0, -6.5, -7.0, -8.5, -10.0, -11.0, -12.0, -13.0 };
    static SPU::MakeTaperArgs_Std11Pt a52 (y52, decibelsToGain);
    static const TaperPoint p53[9] = { { 1.0, 1600.0 }, { 0.8, 2200.0 }, { 0.7, 2600.0 }, { 0.6, 3100.0 }, { 0.5, 3400.0 }, { 0.4, 3700.0 }, { 0.3, 4000.0 }, { 0.2, 4200.0 }, { 0.0, 4400.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<9> a53 (p53, nullptr, identityValue);
    static const TaperPoint p54[7] = { { 1.0, 14000.0 }, { 0.8, 6000.0 }, { 0.5, 5000.0 }, { 0.3, 8500.0 }, { 0.2, 12000.0 }, { 0.1, 16000.0 }, { 0.0, 22000.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<7> a54 (p54, nullptr, identityValue);
    static const TaperPoint p55[6] = { { 1.0, 0.0 }, { 0.8, -8.0 }, { 0.5, -15.0 }, { 0.2, -22.0 }, { 0.1, -40.0 }, { 0.0, -62.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<6> a55 (p55, nullptr, decibelsToGain);
    static const TaperPoint p56[7] = { { 1.0, 1500.0 }, { 0.7, 2000.0 }, { 0.5, 3000.0 }, { 0.3, 5000.0 }, { 0.2, 7000.0 }, { 0.1, 12000.0 }, { 0.0, 20000.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<7> a56 (p56, nullptr, identityValue);
    static const double y57[11] = { 0.0, -2.0, -2.0, -4.0, -7.0, -10.0, -13.0, -18.0, -28.0, -36.0, -200.0 };
    static SPU::MakeTaperArgs_Std11Pt a57 (y57, decibelsToGain);
    static const TaperPoint p58[3] = { { 1.0, 2.0 }, { 0.5, 4.2 }, { 0.2, 5.8 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a58 (p58, &taperCurves[57], identityValue);
    static const TaperPoint p59[3] = { { 1.0, 4.2 }, { 0.5, 4.6 }, { 0.2, 6.4 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a59 (p59, &taperCurves[57], identityValue);
    static const TaperPoint p60[3] = { { 1.0, 1.6 }, { 0.5, 1.1 }, { 0.2, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a60 (p60, nullptr, identityValue);
    static const double y61[11] = { 0.0, -1.0, -1.0, -3.0, -6.0, -9.0, -12.0, -15.0, -18.0, -18.0, -18.0 };
    static SPU::MakeTaperArgs_Std11Pt a61 (y61, decibelsToGain);
    static const TaperPoint p62[6] = { { 1.0, 5000.0 }, { 0.8, 5200.0 }, { 0.5, 6600.0 }, { 0.4, 7200.0 }, { 0.2, 11800.0 }, { 0.0, 12000.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<6> a62 (p62, nullptr, identityValue);
    static const TaperPoint p63[8] = { { 1.0, 6000.0 }, { 0.7, 4000.0 }, { 0.5, 5000.0 }, { 0.4, 6000.0 }, { 0.3, 8000.0 }, { 0.2, 12000.0 }, { 0.1, 14000.0 }, { 0.0, 16000.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<8> a63 (p63, nullptr, identityValue);
    static const double y64[11] = { 1.0, 0.86, 0.7, 0.5, 0.33, 0.2, 0.13, 0.08, 0.05, 0.02, 0.0 };
    static SPU::MakeTaperArgs_Std11Pt a64 (y64, identityValue);
    static const double y65[11] = { 0.0, -5.0, -8.0, -12.0, -17.0, -22.0, -27.0, -31.0, -36.0, -40.0, -46.0 };
    static SPU::MakeTaperArgs_Std11Pt a65 (y65, decibelsToGain);
    static const TaperPoint p66[3] = { { 1.0, 0.5 }, { 0.6, 1.2 }, { 0.3, 8.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a66 (p66, &taperCurves[65], identityValue);
    static const TaperPoint p67[3] = { { 1.0, 16.0 }, { 0.6, 9.4 }, { 0.3, 8.5 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a67 (p67, &taperCurves[65], identityValue);
    static const double y68[11] = { 0.0, -2.0, -4.5, -7.5, -10.0, -12.0, -13.5, -14.0, -14.5, -15.0, -15.0 };
    static SPU::MakeTaperArgs_Std11Pt a68 (y68, decibelsToGain);
    static const TaperPoint p69[9] = { { 1.0, 5000.0 }, { 0.8, 7200.0 }, { 0.7, 9500.0 }, { 0.6, 12000.0 }, { 0.5, 14000.0 }, { 0.4, 16000.0 }, { 0.3, 17000.0 }, { 0.2, 18000.0 }, { 0.0, 19000.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<9> a69 (p69, nullptr, identityValue);
    static const double y70[11] = { 0.0, -5.0, -8.0, -12.0, -17.0, -22.0, -27.0, -31.0, -36.0, -40.0, -46.0 };
    static SPU::MakeTaperArgs_Std11Pt a70 (y70, decibelsToGain);
    static const TaperPoint p71[3] = { { 1.0, 0.2 }, { 0.6, 2.5 }, { 0.3, 3.2 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a71 (p71, &taperCurves[70], identityValue);
    static const TaperPoint p72[3] = { { 1.0, 3.5 }, { 0.6, 3.3 }, { 0.3, 3.3 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a72 (p72, &taperCurves[70], identityValue);
    static const double y73[11] = { 0.0, -2.0, -4.5, -7.5, -10.0, -12.0, -13.5, -14.0, -14.5, -15.0, -15.0 };
    static SPU::MakeTaperArgs_Std11Pt a73 (y73, decibelsToGain);
    static const TaperPoint p74[9] = { { 1.0, 2000.0 }, { 0.8, 3000.0 }, { 0.7, 3800.0 }, { 0.6, 5000.0 }, { 0.5, 5800.0 }, { 0.4, 6400.0 }, { 0.3, 7000.0 }, { 0.2, 7000.0 }, { 0.0, 7500.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<9> a74 (p74, nullptr, identityValue);
    static const TaperPoint p75[3] = { { 1.0, 1.2 }, { 0.6, 3.0 }, { 0.3, 3.5 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a75 (p75, &taperCurves[70], identityValue);
    static const TaperPoint p76[3] = { { 1.0, 4.5 }, { 0.6, 3.2 }, { 0.3, 3.5 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a76 (p76, &taperCurves[70], identityValue);
    static const double y77[11] = { 0.0, -2.0, -3.0, -5.0, -10.0, -17.0, -26.0, -36.0, -46.0, -58.0, -200.0 };
    static SPU::MakeTaperArgs_Std11Pt a77 (y77, decibelsToGain);
    static const TaperPoint p78[3] = { { 1.0, 12.2 }, { 0.7, 9.0 }, { 0.4, 7.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a78 (p78, &taperCurves[77], identityValue);
    static const TaperPoint p79[3] = { { 1.0, 9.1 }, { 0.7, 7.6 }, { 0.4, 7.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a79 (p79, &taperCurves[77], identityValue);
    static const TaperPoint p80[3] = { { 1.0, 1.54 }, { 0.7, 1.2 }, { 0.4, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a80 (p80, nullptr, identityValue);
    static const double y81[11] = { -6.0, -6.0, -8.0, -10.0, -14.0, -18.0, -25.0, -26.0, -30.0, -30.0, -30.0 };
    static SPU::MakeTaperArgs_Std11Pt a81 (y81, decibelsToGain);
    static const TaperPoint p82[7] = { { 1.0, 1400.0 }, { 0.8, 1800.0 }, { 0.6, 3700.0 }, { 0.5, 6000.0 }, { 0.4, 7800.0 }, { 0.2, 11600.0 }, { 0.0, 11600.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<7> a82 (p82, nullptr, identityValue);
    static const double y85[11] = { -6.0, -6.0, -8.0, -10.0, -14.0, -18.0, -25.0, -26.0, -30.0, -30.0, -30.0 };
    static SPU::MakeTaperArgs_Std11Pt a85 (y85, decibelsToGain);
    static const TaperPoint p86[7] = { { 1.0, 1200.0 }, { 0.8, 1600.0 }, { 0.6, 3200.0 }, { 0.5, 5000.0 }, { 0.4, 6500.0 }, { 0.2, 9800.0 }, { 0.0, 9800.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<7> a86 (p86, nullptr, identityValue);
    static const double y87[11] = { -6.0, -7.0, -9.0, -11.0, -14.0, -19.0, -25.0, -29.0, -32.0, -32.0, -32.0 };
    static SPU::MakeTaperArgs_Std11Pt a87 (y87, decibelsToGain);
    static const TaperPoint p88[7] = { { 1.0, 3200.0 }, { 0.8, 4200.0 }, { 0.6, 9000.0 }, { 0.5, 12000.0 }, { 0.4, 14000.0 }, { 0.2, 17000.0 }, { 0.0, 17000.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<7> a88 (p88, nullptr, identityValue);
    static const TaperPoint p89[3] = { { 1.0, 12.2 }, { 0.7, 9.0 }, { 0.4, 4.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a89 (p89, &taperCurves[77], identityValue);
    static const TaperPoint p90[3] = { { 1.0, 9.1 }, { 0.7, 7.6 }, { 0.4, 4.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a90 (p90, &taperCurves[77], identityValue);
    static const TaperPoint p91[3] = { { 1.0, 1.7 }, { 0.7, 1.2 }, { 0.4, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a91 (p91, nullptr, identityValue);
    static const TaperPoint p92[4] = { { 1.0, 13.0 }, { 0.6, 13.4 }, { 0.3, 15.0 }, { 0.1, 13.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<4> a92 (p92, &taperCurves[2], identityValue);
    static const TaperPoint p93[4] = { { 1.0, 14.2 }, { 0.6, 14.2 }, { 0.3, 13.4 }, { 0.1, 13.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<4> a93 (p93, &taperCurves[2], identityValue);
    static const TaperPoint p94[3] = { { 1.0, 1.42 }, { 0.5, 1.25 }, { 0.0, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a94 (p94, nullptr, identityValue);
    static const TaperPoint p95[2] = { { 1.0, -5.0 }, { 0.0, -5.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<2> a95 (p95, nullptr, decibelsToGain);
    static const TaperPoint p96[4] = { { 1.0, 20.0 }, { 0.8, 10.0 }, { 0.5, 10.0 }, { 0.0, 10.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<4> a96 (p96, nullptr, identityValue);
    static const TaperPoint p98[4] = { { 1.0, 60.0 }, { 0.8, 60.0 }, { 0.5, 60.0 }, { 0.0, 40.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<4> a98 (p98, nullptr, identityValue);
    static const TaperPoint p99[2] = { { 1.0, 30.0 }, { 0.1, 30.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<2> a99 (p99, &taperCurves[2], identityValue);
    static const TaperPoint p100[4] = { { 1.0, 30.0 }, { 0.6, 30.0 }, { 0.3, 18.0 }, { 0.1, 8.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<4> a100 (p100, &taperCurves[2], identityValue);
    static const TaperPoint p101[3] = { { 1.0, 1.42 }, { 0.5, 1.25 }, { 0.0, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a101 (p101, nullptr, identityValue);
    static const TaperPoint p102[4] = { { 1.0, 12.0 }, { 0.6, 18.0 }, { 0.3, 28.0 }, { 0.0, 30.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<4> a102 (p102, &taperCurves[1], identityValue);
    static const TaperPoint p103[4] = { { 1.0, 18.0 }, { 0.6, 24.0 }, { 0.3, 28.0 }, { 0.0, 40.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<4> a103 (p103, &taperCurves[1], identityValue);
    static const TaperPoint p104[3] = { { 1.0, 1.4 }, { 0.5, 1.2 }, { 0.0, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a104 (p104, nullptr, identityValue);
    static const double y106[11] = { -19.0, -18.0, -17.0, -16.0, -14.0, -12.0, -9.0, -7.0, -5.0, -3.0, -0.0 };
    static SPU::MakeTaperArgs_Std11Pt a106 (y106, decibelsToGain);
    static const TaperPoint p107[7] = { { 1.0, 3000.0 }, { 0.7, 2200.0 }, { 0.5, 1700.0 }, { 0.4, 1200.0 }, { 0.3, 950.0 }, { 0.2, 730.0 }, { 0.0, 600.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<7> a107 (p107, nullptr, identityValue);
    static const TaperPoint p108[7] = { { 1.0, 18.0 }, { 0.9, 12.0 }, { 0.8, 8.0 }, { 0.5, 0.0 }, { 0.2, -8.0 }, { 0.1, -12.0 }, { 0.0, -18.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<7> a108 (p108, nullptr, identityValue);
    static const TaperPoint p110[8] = { { 1.0, 1.5 }, { 0.9, 0.6 }, { 0.8, 0.5 }, { 0.6, 0.25 }, { 0.4, 0.25 }, { 0.2, 0.5 }, { 0.1, 0.6 }, { 0.0, 1.5 } };
    static SPU::MakeTaperArgs_NotStd11Pt<8> a110 (p110, nullptr, identityValue);
    static const TaperPoint p111[3] = { { 1.0, -20.0 }, { 0.5, -6.0 }, { 0.0, 0.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a111 (p111, nullptr, identityValue);
    static const TaperPoint p112[4] = { { 1.0, -16.0 }, { 0.7, -12.0 }, { 0.5, -16.0 }, { 0.0, -16.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<4> a112 (p112, nullptr, decibelsToGain);
    static const TaperPoint p113[4] = { { 1.0, 500.0 }, { 0.7, 1700.0 }, { 0.5, 2000.0 }, { 0.0, 3000.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<4> a113 (p113, nullptr, identityValue);
    static const TaperPoint p114[3] = { { 1.0, 14.0 }, { 0.5, 0.0 }, { 0.0, -20.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a114 (p114, nullptr, identityValue);
    static const TaperPoint p115[3] = { { 1.0, 1.0 }, { 0.5, 1.0 }, { 0.0, 2.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a115 (p115, nullptr, identityValue);
    static const double y116[11] = { 0.0, -4.0, -8.0, -10.0, -12.0, -14.0, -16.0, -18.0, -20.0, -20.0, -20.0 };
    static SPU::MakeTaperArgs_Std11Pt a116 (y116, decibelsToGain);
    static const TaperPoint p117[7] = { { 1.0, 180.0 }, { 0.7, 380.0 }, { 0.5, 700.0 }, { 0.4, 800.0 }, { 0.3, 1000.0 }, { 0.2, 1200.0 }, { 0.0, 1600.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<7> a117 (p117, nullptr, identityValue);
    static const TaperPoint p118[5] = { { 1.0, 1.0 }, { 0.75, 0.5 }, { 0.5, 0.25 }, { 0.25, 0.125 }, { 0.0, 0.0625 } };
    static SPU::MakeTaperArgs_NotStd11Pt<5> a118 (p118, nullptr, identityValue);
    static const TaperPoint p119[3] = { { 1.0, 0.56 }, { 0.75, 0.71 }, { 0.5, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a119 (p119, nullptr, identityValue);
    static const TaperPoint p120[3] = { { 1.0, 1.0 }, { 0.5, 0.52 }, { 0.0, 0.32 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a120 (p120, nullptr, identityValue);
    static const TaperPoint p121[3] = { { 1.0, 0.32 }, { 0.5, 0.52 }, { 0.0, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a121 (p121, nullptr, identityValue);
    static const TaperPoint p122[3] = { { 1.0, 4000.0 }, { 0.5, 6000.0 }, { 0.0, 20000.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a122 (p122, nullptr, identityValue);
    static const TaperPoint p123[3] = { { 1.0, 22.0 }, { 0.5, 18.0 }, { 0.1, 18.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a123 (p123, &taperCurves[2], identityValue);
    static const TaperPoint p124[3] = { { 1.0, 8.0 }, { 0.5, 8.0 }, { 0.1, 8.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a124 (p124, &taperCurves[2], identityValue);
    static const TaperPoint p125[3] = { { 1.0, 2.5 }, { 0.8, 1.5 }, { 0.0, 1.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<3> a125 (p125, &taperCurves[2], identityValue);
    static const TaperPoint p126[11] = { { 1.0, 1.0 }, { 0.9, 0.848 }, { 0.8, 0.694 }, { 0.7, 0.548 }, { 0.6, 0.416 }, { 0.5, 0.304 }, { 0.4, 0.214 }, { 0.3, 0.144 }, { 0.2, 0.088 }, { 0.1, 0.044 }, { 0.0, 0.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<11> a126 (p126, nullptr, identityValue);
    static const TaperPoint p127[12] = { { 1.0, 1.0 }, { 0.9, 0.75 }, { 0.8, 0.5 }, { 0.7, 0.3 }, { 0.6, 0.14 }, { 0.5, 0.048 }, { 0.45, 0.0276 }, { 0.4, 0.0192 }, { 0.3, 0.0122 }, { 0.2, 0.0096 }, { 0.1, 0.0056 }, { 0.0, 0.0006 } };
    static SPU::MakeTaperArgs_NotStd11Pt<12> a127 (p127, nullptr, identityValue);
    static const TaperPoint p128[12] = { { 1.0, 1.0 }, { 0.9, 0.77 }, { 0.8, 0.552 }, { 0.7, 0.362 }, { 0.6, 0.21 }, { 0.5, 0.1 }, { 0.45, 0.068 }, { 0.4, 0.048 }, { 0.3, 0.032 }, { 0.2, 0.026 }, { 0.1, 0.016 }, { 0.0, 0.001 } };
    static SPU::MakeTaperArgs_NotStd11Pt<12> a128 (p128, nullptr, identityValue);
    static const TaperPoint p129[11] = { { 1.0, 1.0 }, { 0.9, 0.78 }, { 0.8, 0.58 }, { 0.7, 0.41 }, { 0.6, 0.26 }, { 0.5, 0.15 }, { 0.4, 0.092 }, { 0.3, 0.062 }, { 0.2, 0.042 }, { 0.1, 0.022 }, { 0.0, 0.001 } };
    static SPU::MakeTaperArgs_NotStd11Pt<11> a129 (p129, nullptr, identityValue);
    static const TaperPoint p130[9] = { { 1.0, 400.0 }, { 0.8, 400.0 }, { 0.65, 400.0 }, { 0.5, 400.0 }, { 0.35, 400.0 }, { 0.22, 400.0 }, { 0.1, 460.0 }, { 0.05, 480.0 }, { 0.0, 500.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<9> a130 (p130, nullptr, identityValue);
    static const TaperPoint p131[9] = { { 1.0, -5.2 }, { 0.8, -7.8 }, { 0.65, -12.0 }, { 0.5, -21.0 }, { 0.35, -25.8 }, { 0.22, -28.6 }, { 0.1, -28.6 }, { 0.05, -28.6 }, { 0.0, -28.6 } };
    static SPU::MakeTaperArgs_NotStd11Pt<9> a131 (p131, nullptr, identityValue);
    static const TaperPoint p132[9] = { { 1.0, 0.9 }, { 0.8, 0.8 }, { 0.65, 0.7 }, { 0.5, 0.6 }, { 0.35, 0.5 }, { 0.22, 0.4 }, { 0.1, 0.4 }, { 0.05, 0.4 }, { 0.0, 0.4 } };
    static SPU::MakeTaperArgs_NotStd11Pt<9> a132 (p132, nullptr, identityValue);
    static const TaperPoint p133[9] = { { 1.0, 0.0 }, { 0.8, 0.0 }, { 0.65, -0.8 }, { 0.5, -4.0 }, { 0.35, -9.6 }, { 0.22, -12.0 }, { 0.1, -16.6 }, { 0.05, -23.2 }, { 0.0, -50.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<9> a133 (p133, nullptr, identityValue);
    static const TaperPoint p134[5] = { { 1.0, amp (15.0) }, { 0.3, amp (15.0) }, { 0.2, amp (18.0) }, { 0.1, 10.0 }, { 0.0, amp (21.0) } };
    static SPU::MakeTaperArgs_NotStd11Pt<5> a134 (p134, nullptr, identityValue);
    static const TaperPoint p135[6] = { { 1.0, amp (14.0) }, { 0.4, amp (14.0) }, { 0.3, amp (14.5) }, { 0.2, amp (15.0) }, { 0.1, amp (19.0) }, { 0.0, 10.0 } };
    static SPU::MakeTaperArgs_NotStd11Pt<6> a135 (p135, nullptr, identityValue);
    static const TaperPoint p136[7] = { { 1.0, amp (14.0) }, { 0.5, amp (14.0) }, { 0.4, amp (14.2) }, { 0.3, amp (14.5) }, { 0.2, amp (15.0) }, { 0.1, amp (16.0) }, { 0.0, amp (18.0) } };
    static SPU::MakeTaperArgs_NotStd11Pt<7> a136 (p136, nullptr, identityValue);
    static const double y137[11] = { 1.0, 0.7, 0.485, 0.325, 0.22, 0.15, 0.105, 0.075, 0.05, 0.04, 0.035 };
    static SPU::MakeTaperArgs_Std11Pt a137 (y137, identityValue);
    SPU::MakeTaperArgs* const args[taperCurveCount] = {
        &a0, &a1, &a2, nullptr, &a4, &a5, &a6, nullptr, &a8, &a9,
        &a10, &a11, &a12, &a13, nullptr, &a15, &a16, &a17, &a18, &a19,
        &a20, &a21, &a22, nullptr, &a24, &a25, &a26, &a27, &a28, &a29,
        &a30, &a31, &a32, &a33, &a34, &a35, &a36, &a37, &a38, &a39,
        &a40, &a41, &a42, &a43, &a44, &a45, &a46, &a47, &a48, &a49,
        &a50, &a51, &a52, &a53, &a54, &a55, &a56, &a57, &a58, &a59,
        &a60, &a61, &a62, &a63, &a64, &a65, &a66, &a67, &a68, &a69,
        &a70, &a71, &a72, &a73, &a74, &a75, &a76, &a77, &a78, &a79,
        &a80, &a81, &a82, nullptr, nullptr, &a85, &a86, &a87, &a88, &a89,
        &a90, &a91, &a92, &a93, &a94, &a95, &a96, nullptr, &a98, &a99,
        &a100, &a101, &a102, &a103, &a104, nullptr, &a106, &a107, &a108, nullptr,
        &a110, &a111, &a112, &a113, &a114, &a115, &a116, &a117, &a118, &a119,
        &a120, &a121, &a122, &a123, &a124, &a125, &a126, &a127, &a128, &a129,
        &a130, &a131, &a132, &a133, &a134, &a135, &a136, &a137,
    };

    for (int n = 0; n < taperCurveCount; ++n)
        if (args[n] != nullptr)
            buildTaperCurve (taperCurves[n], *args[n]);
}
} // namespace

const TaperCurve& taperCurve (int number) noexcept
{
    static const TaperCurve empty {};
    return number >= 0 && number < taperCurveCount ? taperCurves[number] : empty;
}

double identityValue (double x) noexcept
{
    return x;
}

double decibelsToGain (double dB) noexcept
{
    if (dB == -200.0 || dB < -199.9)
        return 0.0;
    return std::pow (10.0, 0.05 * dB);
}

double SPU::MakeTaperArgs_Std11Pt::getX (std::int32_t i) const
{
    return standardPositions[i];
}

void buildTaperCurve (TaperCurve& curve, SPU::MakeTaperArgs& args)
{
    const std::int32_t n = args.getNumPoints();
    for (std::int32_t i = 0; i < n; ++i)
    {
        const double y = args.getY (n - 1 - i);
        const double x = args.getX (n - 1 - i);
        *args.getPoint (i) = { x, y };
    }
    curve.count = n;
    curve.points = args.getPoint (0);
}

void buildAllTaperCurves()
{
    static std::once_flag once;
    std::call_once (once, buildAll);
}

double interpolateTaper (const TaperCurve& curve, double x) noexcept
{
    if (curve.points == nullptr || curve.count <= 0)
        return 0.0;
    const TaperPoint* begin = curve.points;
    const TaperPoint* end = curve.points + curve.count;
    const TaperPoint* hi = std::upper_bound (begin, end, x, [] (double v, const TaperPoint& p) { return v < p.x; });
    if (hi == end)
        return end[-1].y;
    if (hi == begin)
        return begin->y;
    const TaperPoint& lo = hi[-1];
    return (hi->y - lo.y) * (x - lo.x) / (hi->x - lo.x) + lo.y;
}

double stepTaper (const TaperCurve& curve, double x) noexcept
{
    if (curve.points == nullptr || curve.count <= 0)
        return 0.0;
    const TaperPoint* begin = curve.points;
    const TaperPoint* end = curve.points + curve.count;
    const TaperPoint* at = std::lower_bound (begin, end, x, [] (const TaperPoint& p, double v) { return p.x < v; });
    return at == end ? end[-1].y : at->y;
}
} // namespace ampsim
