// The model table against what is known of every model: the summary values
// of all 57 records, the two whole records field by field, the value ranges
// that hold over the table, the numbered references (taper curves, tone-stack
// types, transfer tables and their input ranges), the table store's budget,
// the spare copies and the power section that a channel group shares.
#include "models/amps/ampsim/ampmodelrecord.h"
#include "models/amps/ampsim/ampsimtapers.h"
#include "models/amps/ampsim/ampsimtransfertables.h"
#include "models/amps/ampsim/tonestackcoefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace ampsim_modelrecords_tests
{
namespace
{
using namespace ampsim;

// Holds the model table to expected values written out by hand, so an accidental edit to a record
// fails here by model and field. Records refer to curves and transfer tables by pointer;
// curveNumber and transferTableNumber turn these back into indices that can be compared with plain
// numbers, -1 meaning no such entry. The summary rows cover every record briefly, two records are
// spelled out, and the later tests check rules across records: ranges, table budget, valid
// references, copies and shared power sections. Values are compared exactly except where they are
// worked out from component values.
int curveNumber (const TaperCurve* c)
{
    if (c < taperCurves || c >= taperCurves + taperCurveCount)
        return -1;
    return static_cast<int> (c - taperCurves);
}

// One expected row per record. Columns are filled by position, so the order of the members is the
// order of the columns below, and inserting a member shifts every row.
struct SummaryRow
{
    // id is the index into the model table. Each id may appear only once: the test compares just
    // the number of rows with the number of records, so a repeated id would leave another record
    // unchecked.
    int id, topology, toneStack, stageCount;
    double inputHz, inputDb, gain1Db;
    // Taper curves are given by their index in taperCurves, as curveNumber returns it.
    int gain1Curve;
    double gain2Db;
    int gain2Curve, masterCurve;
    double outputDb;
    // 'A' and 'B' pick the two waveforms; tremoloTable reads any other letter as flat.
    char tremolo;
    int powerA, powerB;
    double powerDrive, masterDriveDb, powerOutputDb;
    // Both lists hold one entry per present stage. The length of tables is asserted against
    // stageCount; gains is indexed up to the same bound and must be just as long.
    std::vector<int> tables;
    std::vector<double> gains;
};

// id, topology, tone stack, stages, input shelf Hz and dB, gain 1 dB and
// curve, gain 2 dB and curve, master curve, output dB, tremolo (flat, A,
// B), power tables A and B, powerDrive, masterDriveDb, powerOutputDb, the
// stages' transfer tables and gains.
const std::vector<SummaryRow> summaryRows = {
    { 0, 1, 10, 2, 20, -1000000, 36, 5, 36, 13, 5, -5, 'f', 7, 8, 0, 0, 15, { 29, 30 }, { 0, 0 } },
    { 1, 5, 13, 3, 10, -1000000, 28, 57, 28, 57, 5, -1, 'f', 32, 4, 1.7, 20, 12, { 29, 29, 31 }, { 0, 0, 0 } },
    { 2, 0, 5, 3, 10, -1000000, 34, 65, 0, 6, 5, -4, 'A', 28, 4, 4, 12, 19, { 12, 27, 26 }, { 6, 0, 18 } },
    { 3, 0, 5, 3, 10, -1000000, 34, 65, 0, 6, 5, -4, 'A', 28, 4, 4, 12, 19, { 12, 27, 26 }, { 6, 0, 12 } },
    { 4, 0, 9, 3, 20, -1000000, 36, 70, 0, 6, 5, -3, 'A', 28, 5, 5, 14, 14, { 12, 27, 9 }, { 6, 0, 16 } },
    { 5, 0, 8, 3, 40, -1000000, 36, 70, 0, 6, 5, -3, 'A', 28, 5, 4, 15, 15, { 12, 27, 9 }, { 6, 0, 16 } },
    { 6, 1, 7, 2, 10, -1000000, 36, 65, 0, 6, 5, -1, 'A', 1, 0, 2, 0, 24, { 29, 30 }, { 8, 0 } },
    { 7, 5, 14, 3, 5, -1000000, 34, 77, 28, 77, 5, -4, 'f', 23, 4, 9.3, 21, 12, { 15, 15, 17 }, { 6, 6, 0 } },
    { 8, 6, 22, 2, 10, 0, 33, 19, 0, 19, 5, -4, 'B', 13, 5, 0, 16, 24, { 12, 10 }, { 6, 0 } },
    { 9, 0, 2, 3, 40, -1000000, 35, 70, 0, 6, 5, 0, 'A', 28, 5, 6, 12, 12, { 12, 27, 9 }, { 6, 0, 18 } },
    { 10, 5, 19, 3, 5, -1000000, 32, 77, 28, 77, 5, -5, 'f', 18, 0, 4, 22, 18, { 16, 15, 17 }, { 6, 8, 0 } },
    { 11, 5, 19, 3, 5, -1000000, 36, 77, 28, 77, 5, -7, 'f', 18, 0, 2.8, 22, 18, { 16, 15, 17 }, { 5, 7, 0 } },
    { 12, 5, 16, 3, 5, -1000000, 36, 77, 28, 77, 5, -6, 'f', 23, 5, 4.3, 22, 15, { 16, 15, 17 }, { 4, 6, 0 } },
    { 13, 10, 31, 3, 5, -1000000, 25, 19, 19, 19, 5, -2, 'f', 7, 5, 5, 2, 18, { 15, 22, 15 }, { 0, 10, 4 } },
    { 14, 4, 21, 3, 10, -1000000, 18, 39, 0, 6, 2, -3.5, 'f', 23, 5, 3, 17, 14, { 19, 21, 22 }, { 6, 0, 32 } },
    { 15, 8, 27, 4, 5, -1000000, 40, 48, 22, 55, 2, -5, 'f', 0, 0, 3, 16, 10, { 33, 34, 34, 33 }, { 0, 0, 25, 21 } },
    { 16, 3, 1, 4, 50, -1000000, 36, 39, 0, 6, 2, -5.5, 'f', 23, 0, 3, 20, 12, { 19, 34, 6, 37 }, { 7, 0, 4, 35 } },
    { 17, 2, 1, 3, 50, -1000000, 24, 13, 0, 6, 2, -4, 'f', 23, 0, 3, 20, 12, { 19, 14, 37 }, { 7, 0, 32 } },
    { 18, 2, 1, 3, 50, -1000000, 12, 13, 0, 6, 2, -2, 'f', 23, 0, 3, 20, 12, { 19, 19, 37 }, { 4, 0, 32 } },
    { 19, 3, 26, 4, 10, -1000000, 36, 39, 0, 6, 2, -6, 'f', 23, 0, 0, 18, 12, { 25, 34, 6, 37 }, { 8, 0, 3, 35 } },
    { 20, 3, 24, 4, 10, -1000000, 36, 39, 0, 6, 2, -3, 'f', 23, 0, 2.4, 20, 12, { 25, 34, 6, 37 }, { 8, 0, 3, 35 } },
    { 21, 6, 22, 2, 10, 0, 36, 19, 0, 6, 2, -4, 'f', 13, 5, 0, 20, 24, { 12, 10 }, { 6, 0 } },
    { 22, 3, 29, 4, 10, -1000000, 37, 39, 0, 6, 4, -4.5, 'f', 23, 0, 4, 17, 14, { 19, 27, 21, 17 }, { 11, 0, 12, 27 } },
    { 23, 4, 28, 3, 10, -1000000, 35, 39, 0, 6, 4, -4.5, 'f', 23, 0, 4, 17, 14, { 15, 19, 22 }, { 11, 0, 27 } },
    { 24, 0, 30, 3, 40, -1000000, 35, 70, 0, 6, 2, -2.5, 'f', 23, 0, 4, 12, 14, { 12, 27, 9 }, { 4, 0, 28 } },
    { 25, 4, 1, 3, 70, -1000000, 36, 12, 0, 6, 2, -7, 'A', 23, 5, 2.5, 14, 20, { 12, 21, 22 }, { 6, 0, 32 } },
    { 26, 3, 25, 4, 10, -1000000, 36, 39, 0, 6, 1, -7, 'A', 23, 0, 3, 10, 20, { 19, 34, 21, 37 }, { 9, 0, 22, 26 } },
    { 27, 4, 20, 3, 10, -1000000, 22, 39, 0, 6, 2, -6.5, 'A', 23, 0, 3.5, 18, 16, { 19, 26, 22 }, { 6, 0, 32 } },
    { 28, 0, 2, 3, 10, -1000000, 28, 65, 0, 6, 2, -1, 'A', 0, 0, 4, 24, 12, { 0, 27, 0 }, { 1, 0, 15 } },
    { 29, 1, 3, 2, 70, -1000000, 36, 13, 0, 6, 0, -1, 'A', 21, 1, 0, 4, 24, { 25, 11 }, { 4, 0 } },
    { 30, 5, 19, 3, 5, -1000000, 36, 77, 0, 6, 2, -4.5, 'A', 23, 5, 3, 18, 24, { 16, 15, 17 }, { 6, 6, 0 } },
    { 31, 6, 23, 2, 10, 0, 24, 19, 0, 6, 0, -2, 'A', 0, 5, 0, 24, 16, { 0, 10 }, { 0, 0 } },
    { 32, 10, 31, 3, 5, -1000000, 20, 19, 0, 6, 2, -3, 'A', 5, 5, 4, 6, 18, { 12, 22, 15 }, { 0, 10, 4 } },
    { 33, 1, 10, 2, 20, -1000000, 32, 5, 0, 6, 5, -1, 'A', 1, 0, 2, 0, 22, { 29, 30 }, { 0, 0 } },
    { 34, 1, 5, 2, 20, -1000000, 36, 9, 0, 6, 5, -5, 'A', 7, 8, 2, 3, 20, { 29, 30 }, { 6, 0 } },
    { 35, 0, 5, 3, 20, -1000000, 34, 65, 0, 6, 5, -5, 'A', 7, 5, 2, 3, 19, { 12, 27, 26 }, { 6, 0, 16 } },
    { 36, 10, 31, 3, 5, -1000000, 32, 19, 0, 6, 5, 7, 'f', 28, 5, 3, 24, 14, { 15, 0, 0 }, { 0, 1, 1 } },
    { 37, 4, 1, 3, 10, -1000000, 24, 39, 0, 6, 2, -7.5, 'f', 23, 5, 3, 17, 24, { 19, 21, 22 }, { 6, 0, 32 } },
    { 38, 8, 27, 4, 5, -1000000, 30, 48, 24, 55, 2, -5, 'f', 0, 0, 3, 16, 12, { 33, 27, 27, 0 }, { 0, 0, 20, 2 } },
    { 39, 4, 20, 3, 10, -1000000, 18, 39, 0, 6, 2, -8, 'f', 23, 0, 2, 18, 18, { 19, 21, 22 }, { 6, 0, 31 } },
    { 40, 3, 26, 4, 1, -1000000, 36, 39, 0, 6, 2, -2, 'f', 23, 5, 4, 14, 20, { 24, 24, 21, 22 }, { 9, 0, 2, 32 } },
    { 41, 12, 33, 6, 1.6, -1000000, 33, 5, 10, 13, 129, -8, 'f', 23, 0, 14, 45.8, 0, { 38, 34, 37, 44, 44, 44 }, { 9, 44.4, 13.4, 0, 0, 0 } },
    { 42, 13, 33, 6, 1.6, -1000000, 40, 8, 36, 13, 129, -7, 'f', 23, 0, 14, 45.8, 0, { 38, 34, 37, 44, 44, 44 }, { 5, 36.4, 29, 0, 0, 0 } },
    { 43, 11, 32, 6, 1.6, -1000000, 40, 8, 36, 13, 128, -5, 'f', 23, 0, 14, 40.8, 0, { 38, 39, 40, 41, 42, 43 }, { 1.5, 26.4, 22.4, 8.6, 23.9, 18 } },
    { 44, 14, 34, 2, 1, -1000000, 40, 8, 0, 6, 26, -4, 'A', 47, 2, 0, 16.8, 17.2, { 50, 49 }, { 1.2, 35.4 } },
    { 45, 15, 35, 2, 1, -1000000, 40, 8, 0, 6, 26, -4, 'A', 47, 2, 0, 14.4, 16.8, { 50, 49 }, { 1.2, 37.8 } },
    { 46, 16, 36, 6, 1, -1000000, 40, 8, 0, 6, 137, -4, 'A', 56, 2, 10, 29.4, -2.6, { 19, 57, 49, 49, 54, 55 }, { 3, 43.2, 15.2, 30.5, 21, 7.8 } },
    { 47, 16, 36, 6, 1, -1000000, 40, 8, 0, 6, 137, -4, 'A', 56, 2, 10, 24.6, -2.6, { 19, 57, 49, 49, 54, 55 }, { 3, 42.6, 30.8, 30.5, 21, 7.8 } },
    { 48, 17, 38, 6, 1, -1000000, 40, 8, 0, 6, 137, -4, 'A', 56, 2, 10, 23.4, -2.6, { 19, 51, 49, 49, 54, 55 }, { 3, 25.2, 42.8, 25.1, 30, 7.8 } },
    { 49, 17, 42, 6, 1, -1000000, 40, 8, 0, 6, 137, -4, 'A', 56, 2, 10, 22.8, -2.6, { 19, 51, 49, 49, 54, 55 }, { 3, 25.2, 43.4, 25.1, 30, 7.8 } },
    { 50, 1, 5, 2, 20, -1000000, 36, 9, 0, 6, 5, -5, 'A', 7, 8, 2, 3, 20, { 29, 30 }, { 6, 0 } },
    { 51, 1, 5, 2, 20, -1000000, 36, 9, 0, 6, 5, -5, 'A', 7, 8, 2, 3, 20, { 29, 30 }, { 6, 0 } },
    { 52, 1, 5, 2, 20, -1000000, 36, 9, 0, 6, 5, -5, 'A', 7, 8, 2, 3, 20, { 29, 30 }, { 6, 0 } },
    { 53, 1, 5, 2, 20, -1000000, 36, 9, 0, 6, 5, -5, 'A', 7, 8, 2, 3, 20, { 29, 30 }, { 6, 0 } },
    { 54, 1, 5, 2, 20, -1000000, 36, 9, 0, 6, 5, -5, 'A', 7, 8, 2, 3, 20, { 29, 30 }, { 6, 0 } },
    { 55, 1, 5, 2, 20, -1000000, 36, 9, 0, 6, 5, -5, 'A', 7, 8, 2, 3, 20, { 29, 30 }, { 6, 0 } },
    { 56, 1, 5, 2, 20, -1000000, 36, 9, 0, 6, 5, -5, 'A', 7, 8, 2, 3, 20, { 29, 30 }, { 6, 0 } },
};

// Returns the shared table's address, and the caller compares addresses: a record with an equal
// copy of the waveform would not match.
const float* tremoloTable (char kind)
{
    return kind == 'A' ? tremoloWaveformA() : kind == 'B' ? tremoloWaveformB() : flatTremoloTable;
}

TEST (AmpModelRecords, EveryRecordCarriesItsSummary)
{
    // Asserted first, so that a record added without a row stops the test.
    ASSERT_EQ (summaryRows.size(), static_cast<std::size_t> (ampModelCount));
    for (const auto& row : summaryRows)
    {
        SCOPED_TRACE ("model " + std::to_string (row.id));
        const AmpModelRecord& r = ampModelTable[row.id];
        EXPECT_EQ (r.topology, row.topology);
        EXPECT_EQ (r.toneStackType, row.toneStack);
        EXPECT_EQ (r.inputShelfHz, row.inputHz);
        EXPECT_EQ (r.inputShelfDb, row.inputDb);
        EXPECT_EQ (r.gain1LevelDb, row.gain1Db);
        EXPECT_EQ (curveNumber (r.gain1Taper), row.gain1Curve);
        EXPECT_EQ (r.gain2LevelDb, row.gain2Db);
        EXPECT_EQ (curveNumber (r.gain2Taper), row.gain2Curve);
        EXPECT_EQ (curveNumber (r.masterTaper), row.masterCurve);
        // The master level has no column because it is 0 dB in every record.
        EXPECT_EQ (r.masterLevelDb, 0.0);
        EXPECT_EQ (r.outputLevelDb, row.outputDb);
        EXPECT_EQ (r.tremoloWaveform, tremoloTable (row.tremolo));
        EXPECT_EQ (transferTableNumber (r.powerShaperA.transfer), row.powerA);
        EXPECT_EQ (transferTableNumber (r.powerShaperB.transfer), row.powerB);
        EXPECT_EQ (r.powerDrive, row.powerDrive);
        EXPECT_EQ (r.masterDriveDb, row.masterDriveDb);
        EXPECT_EQ (r.powerOutputDb, row.powerOutputDb);

        // A stage exists when its table size is not zero. This total, with the loop below
        // requiring the first stageCount stages to be present, rules out gaps: a record with
        // stages 0, 1 and 3 would have the right total of 3 but fail at stage 2.
        int present = 0;
        for (const auto& s : r.stageShaper)
            present += s.tableSize != 0 ? 1 : 0;
        EXPECT_EQ (present, row.stageCount);
        // Must hold before the loop indexes the row's table list, so it ends the test instead of
        // carrying on.
        ASSERT_EQ (row.tables.size(), static_cast<std::size_t> (row.stageCount));
        for (int k = 0; k < 6; ++k)
        {
            SCOPED_TRACE ("stage " + std::to_string (k));
            if (k < row.stageCount)
            {
                // Present stages come first, in signal order.
                EXPECT_NE (r.stageShaper[k].tableSize, 0);
                EXPECT_EQ (transferTableNumber (r.stageShaper[k].transfer), row.tables[static_cast<std::size_t> (k)]);
                EXPECT_EQ (r.stageGainDb[k], row.gains[static_cast<std::size_t> (k)]);
            }
            else
            {
                // An empty stage still has valid contents: size 0, table 9 and the range 0 to 1.
                // Table 9 is also a working table, for instance in the third stage of models 4 and
                // 5, so only the size tells an empty stage from a used one.
                EXPECT_EQ (r.stageShaper[k].tableSize, 0);
                EXPECT_EQ (transferTableNumber (r.stageShaper[k].transfer), 9);
                EXPECT_EQ (r.stageShaper[k].inputLow, 0.0);
                EXPECT_EQ (r.stageShaper[k].inputHigh, 1.0);
            }
        }
    }
}

// Taking the array by reference to exactly six doubles makes the compiler refuse an array of
// another length. The expected list is not held to six: a shorter one checks only the first
// entries, a longer one would read past the array.
void expectSix (const double (&actual)[6], std::initializer_list<double> expected, const char* name)
{
    SCOPED_TRACE (name);
    int k = 0;
    // EXPECT_EQ evaluates its arguments once, so k has already moved on when the message is built;
    // hence k - 1.
    for (double e : expected)
        EXPECT_EQ (actual[k++], e) << "index " << (k - 1);
}

// Compares the table by number rather than by pointer, so a failure prints which table was found.
// The ends are taken as given: low may lie above high.
void expectSpec (const StageShaperSpec& s, int size, int tableNumber, double low, double high)
{
    EXPECT_EQ (s.tableSize, size);
    EXPECT_EQ (transferTableNumber (s.transfer), tableNumber);
    EXPECT_EQ (s.inputLow, low);
    EXPECT_EQ (s.inputHigh, high);
}

// The level comes before q in the arguments, and both are doubles, so the compiler would not
// notice if a caller swapped them.
void expectBiquad (const BiquadSpec& b, int type, double hz, double gainDb, double levelDb, double q)
{
    EXPECT_EQ (b.type, type);
    EXPECT_EQ (b.hz, hz);
    EXPECT_EQ (b.gainDb, gainDb);
    EXPECT_EQ (b.levelDb, levelDb);
    EXPECT_EQ (b.q, q);
}

// Both whole records, every one of their 83 fields.
TEST (AmpModelRecords, LeadRecordFourteenFieldByField)
{
    const AmpModelRecord& r = ampModelTable[14];
    EXPECT_EQ (r.topology, 4);
    EXPECT_EQ (r.inputShelfHz, 10.0);
    EXPECT_EQ (r.inputShelfDb, -1000000.0);
    EXPECT_EQ (r.gain1LevelDb, 18.0);
    EXPECT_EQ (curveNumber (r.gain1Taper), 39);
    EXPECT_EQ (r.gain2LevelDb, 0.0);
    EXPECT_EQ (curveNumber (r.gain2Taper), 6);
    EXPECT_EQ (r.masterLevelDb, 0.0);
    EXPECT_EQ (curveNumber (r.masterTaper), 2);
    EXPECT_EQ (r.toneStackType, 21);
    EXPECT_EQ (r.brightShelfHz, 1000.0);
    EXPECT_EQ (r.brightShelfDb, 0.0);
    EXPECT_EQ (r.brightLevelDb, 0.0);
    EXPECT_EQ (curveNumber (r.gain1ShelfHzTaper), 47);
    EXPECT_EQ (curveNumber (r.gain1ShelfGainTaper), 46);
    EXPECT_EQ (r.gain1ShelfLevelDb, 0.0);
    // Three stages of 2048, 2048 and 4096 points, with the two power tables of 2048 each, make
    // 12288 points, inside the store's 16384.
    expectSpec (r.stageShaper[0], 2048, 19, -0.96, 4.53);
    expectSpec (r.stageShaper[1], 2048, 21, -0.36, 2.81);
    expectSpec (r.stageShaper[2], 4096, 22, -2.5, 17.81);
    for (int k = 3; k < 6; ++k)
        expectSpec (r.stageShaper[k], 0, 9, 0.0, 1.0);
    expectSix (r.stageGainDb, { 6, 0, 32, 0, 0, 0 }, "stageGainDb");
    expectSix (r.stageBias, { -0.3, 0, 0, 0, 0, 0 }, "stageBias");
    EXPECT_EQ (r.biasShiftFilterGain, -0.9);
    EXPECT_EQ (r.biasShiftGain, 1.0);
    EXPECT_EQ (r.biasShiftLimit, 0.5);
    EXPECT_EQ (r.biasShiftFilterHz, 10.0);
    // The last three entries belong to empty stages, but the filter tests design all six, so they
    // must stay usable corner values.
    expectSix (r.stageLowpassKHz, { 20, 20, 20, 1, 1, 1 }, "stageLowpassKHz");
    expectSix (r.stageHighpassHz, { 10, 4, 1, 1, 1, 1 }, "stageHighpassHz");
    expectSix (r.stageShelfHz, { 200, 1, 1, 1, 1, 1 }, "stageShelfHz");
    expectSix (r.stageShelfDb, { -6, 0, 0, 0, 0, 0 }, "stageShelfDb");
    expectSix (r.stageEqHz, { 1000, 900, 1, 1, 1, 1 }, "stageEqHz");
    expectSix (r.stageEqDb, { -4, -5, 0, 0, 0, 0 }, "stageEqDb");
    // Types are stored as doubles beside the other per-stage values; small whole numbers are
    // exact, so equality is reliable.
    expectSix (r.stageEqType, { 2, 2, 3, 3, 3, 3 }, "stageEqType");
    EXPECT_EQ (r.powerDrive, 3.0);
    EXPECT_EQ (r.masterDriveDb, 17.0);
    EXPECT_EQ (r.powerBias, 0.0);
    EXPECT_EQ (r.powerFilterGain, -0.9);
    EXPECT_EQ (r.powerCurrentScale, 1.0);
    EXPECT_EQ (r.powerCurrentLimit, 0.5);
    EXPECT_EQ (r.powerOutputDb, 14.0);
    EXPECT_EQ (r.pushPullBias, -0.4);
    EXPECT_EQ (r.spareValueA, 1.0);
    EXPECT_EQ (r.powerSwingLimit, 5.0);
    EXPECT_EQ (r.powerCouplingA, -1.0);
    EXPECT_EQ (r.powerCouplingB, 0.0);
    EXPECT_EQ (r.powerCouplingC, -1.0);
    EXPECT_EQ (r.powerCouplingD, 0.0);
    expectSpec (r.powerShaperA, 2048, 23, -1.5, 7.24);
    expectSpec (r.powerShaperB, 2048, 5, -4.0, 4.0);
    EXPECT_EQ (r.powerHighpassHz, 4.0);
    EXPECT_EQ (r.masterLowpassKHz, 10.0);
    EXPECT_EQ (r.powerHighpass2Hz, 6.0);
    EXPECT_EQ (r.powerLowpassHz, 8.0);
    EXPECT_EQ (r.powerLowpass2Hz, 10.0);
    EXPECT_EQ (r.feedbackShelfHz, 25000.0);
    EXPECT_EQ (r.feedbackShelfDb, -1000000.0);
    EXPECT_EQ (r.powerHighpass3Hz, 4.0);
    EXPECT_EQ (r.presenceShelfHz, 25000.0);
    EXPECT_EQ (r.presenceShelfDb, 0.0);
    EXPECT_EQ (r.presenceFilterHz, 500.0);
    // As a gain this is about 0.00003. With the presence knob at 0 the filter's gain is 1, and at
    // 1 it has fallen to this span.
    EXPECT_EQ (r.presenceSpanDb, -90.0);
    EXPECT_EQ (r.outputShelfHz, 20.0);
    EXPECT_EQ (r.outputShelfDb, 0.0);
    EXPECT_EQ (r.powerLowpass3Hz, 1.0);
    EXPECT_EQ (r.levelExpandDb, 8.0);
    EXPECT_EQ (r.levelCompressDb, 6.0);
    EXPECT_EQ (r.levelDetectorOffset, 0.0);
    EXPECT_EQ (r.levelDetectorMode, 1);
    EXPECT_EQ (r.rippleDb, -1000000.0);
    EXPECT_EQ (r.spareValueB, 1.0);
    EXPECT_EQ (r.spareValueC, 1.0);
    EXPECT_EQ (r.outputLevelDb, -3.5);
    EXPECT_EQ (r.spareFlag, 0);
    EXPECT_EQ (r.spareValueD, 4.0);
    EXPECT_EQ (r.spareValueE, 0.0);
    // The spare curves are pinned as well, since the reference test below requires each of them to
    // be a curve with points.
    EXPECT_EQ (curveNumber (r.spareTaperA), 92);
    EXPECT_EQ (curveNumber (r.spareTaperB), 93);
    EXPECT_EQ (curveNumber (r.spareTaperC), 94);
    expectBiquad (r.outputEq, 11, 10000, 0, 0, 0.7);
    expectBiquad (r.toneEq, 11, 10000, 0, 0, 0.7);
    expectBiquad (r.spareEqA, 11, 10000, 0, 0, 0.7);
    expectBiquad (r.spareEqB, 11, 10000, 0, 0, 0.7);
    // Compared by address: flat means the shared table itself, not one that merely holds the same
    // values.
    EXPECT_EQ (r.tremoloWaveform, flatTremoloTable);
    EXPECT_EQ (r.tremoloSpanMin, 0.0);
    EXPECT_EQ (r.tremoloSpanMax, 1.0);
    EXPECT_EQ (r.tremoloSmoothHz, 100.0);
}

// Unlike record 14 this one uses all six stages, and its filler values are different, so a default
// taken over from the other record shows up here.
TEST (AmpModelRecords, ThreeChannelRecordFortyOneFieldByField)
{
    const AmpModelRecord& r = ampModelTable[41];
    EXPECT_EQ (r.topology, 12);
    EXPECT_EQ (r.inputShelfHz, 1.6);
    EXPECT_EQ (r.inputShelfDb, -1000000.0);
    EXPECT_EQ (r.gain1LevelDb, 33.0);
    EXPECT_EQ (curveNumber (r.gain1Taper), 5);
    EXPECT_EQ (r.gain2LevelDb, 10.0);
    EXPECT_EQ (curveNumber (r.gain2Taper), 13);
    EXPECT_EQ (r.masterLevelDb, 0.0);
    EXPECT_EQ (curveNumber (r.masterTaper), 129);
    EXPECT_EQ (r.toneStackType, 33);
    EXPECT_EQ (r.brightShelfHz, 1800.0);
    EXPECT_EQ (r.brightShelfDb, -3.0);
    EXPECT_EQ (r.brightLevelDb, 6.0);
    EXPECT_EQ (curveNumber (r.gain1ShelfHzTaper), 5);
    // The gain-1 curve, the shelf's corner and the shelf's gain all use curve 5. Where the filter
    // test divides the gain taper by the shelf gain the two cancel, so that preamp gain stays at
    // 33 dB (about 44.7) for every knob position.
    EXPECT_EQ (curveNumber (r.gain1ShelfGainTaper), 5);
    EXPECT_EQ (r.gain1ShelfLevelDb, 0.0);
    // Six stages of 2048 points and two power tables of 2048 make exactly 16384, the full store:
    // no table here can grow without breaking the budget test.
    expectSpec (r.stageShaper[0], 2048, 38, -3.14826, 2.20247);
    expectSpec (r.stageShaper[1], 2048, 34, -0.844337, 1.76578);
    expectSpec (r.stageShaper[2], 2048, 37, -1.01307, 1.95938);
    // The last three stages share table 44 and differ only in input range, so a given input lands
    // on a different point of the same curve in each.
    expectSpec (r.stageShaper[3], 2048, 44, -3.23541, 1.33906);
    expectSpec (r.stageShaper[4], 2048, 44, -2.33137, 1.09623);
    expectSpec (r.stageShaper[5], 2048, 44, -1.0, 1.0);
    expectSix (r.stageGainDb, { 9, 44.4, 13.4, 0, 0, 0 }, "stageGainDb");
    expectSix (r.stageBias, { 0, 0, 0, 0, 0, 0 }, "stageBias");
    EXPECT_EQ (r.biasShiftFilterGain, -0.9);
    EXPECT_EQ (r.biasShiftGain, -1.0);
    EXPECT_EQ (r.biasShiftLimit, 0.5);
    EXPECT_EQ (r.biasShiftFilterHz, 6.0);
    expectSix (r.stageLowpassKHz, { 21.4, 30, 5.7, 20, 20, 20 }, "stageLowpassKHz");
    expectSix (r.stageHighpassHz, { 7.5, 10.4, 10, 10, 10, 100 }, "stageHighpassHz");
    expectSix (r.stageShelfHz, { 1, 219.2, 50, 100, 1, 1 }, "stageShelfHz");
    expectSix (r.stageShelfDb, { 0, -6, -6, 6, 0, 0 }, "stageShelfDb");
    expectSix (r.stageEqHz, { 5, 1, 1500, 1, 1, 13000 }, "stageEqHz");
    expectSix (r.stageEqDb, { 0, 0, 0, 0, 0, 10 }, "stageEqDb");
    // Three different types occur in this one list, which makes the order of the entries matter:
    // the 0 belongs to the third stage, with its 1500 Hz corner.
    expectSix (r.stageEqType, { 3, 2, 0, 3, 3, 3 }, "stageEqType");
    EXPECT_EQ (r.powerDrive, 14.0);
    EXPECT_EQ (r.masterDriveDb, 45.8);
    EXPECT_EQ (r.powerBias, 0.28);
    EXPECT_EQ (r.powerFilterGain, -0.2);
    EXPECT_EQ (r.powerCurrentScale, -1.0);
    EXPECT_EQ (r.powerCurrentLimit, 0.2);
    EXPECT_EQ (r.powerOutputDb, 0.0);
    EXPECT_EQ (r.pushPullBias, 0.0);
    EXPECT_EQ (r.spareValueA, 1.0);
    EXPECT_EQ (r.powerSwingLimit, 4.0);
    EXPECT_EQ (r.powerCouplingA, -1.0);
    EXPECT_EQ (r.powerCouplingB, 0.0);
    EXPECT_EQ (r.powerCouplingC, -1.0);
    EXPECT_EQ (r.powerCouplingD, 0.0);
    expectSpec (r.powerShaperA, 2048, 23, -1.5, 7.24);
    expectSpec (r.powerShaperB, 2048, 0, -4.0, 4.0);
    EXPECT_EQ (r.powerHighpassHz, 7.0);
    EXPECT_EQ (r.masterLowpassKHz, 10.2681);
    EXPECT_EQ (r.powerHighpass2Hz, 15.0);
    EXPECT_EQ (r.powerLowpassHz, 10.0);
    EXPECT_EQ (r.powerLowpass2Hz, 20.0);
    EXPECT_EQ (r.feedbackShelfHz, 12.0);
    EXPECT_EQ (r.feedbackShelfDb, -2.4);
    EXPECT_EQ (r.powerHighpass3Hz, 5.0);
    EXPECT_EQ (r.presenceShelfHz, 50000.0);
    EXPECT_EQ (r.presenceShelfDb, 0.0);
    EXPECT_EQ (r.presenceFilterHz, 400.0);
    EXPECT_EQ (r.presenceSpanDb, -90.0);
    EXPECT_EQ (r.outputShelfHz, 20.0);
    EXPECT_EQ (r.outputShelfDb, 0.0);
    EXPECT_EQ (r.powerLowpass3Hz, 4.0);
    EXPECT_EQ (r.levelExpandDb, 11.0);
    EXPECT_EQ (r.levelCompressDb, 6.0);
    EXPECT_EQ (r.levelDetectorOffset, 0.0);
    EXPECT_EQ (r.levelDetectorMode, 1);
    EXPECT_EQ (r.rippleDb, -100.0);
    EXPECT_EQ (r.spareValueB, 1.0);
    EXPECT_EQ (r.spareValueC, 1.0);
    EXPECT_EQ (r.outputLevelDb, -8.0);
    EXPECT_EQ (r.spareFlag, 0);
    EXPECT_EQ (r.spareValueD, 20.0);
    EXPECT_EQ (r.spareValueE, 0.0);
    EXPECT_EQ (curveNumber (r.spareTaperA), 36);
    EXPECT_EQ (curveNumber (r.spareTaperB), 37);
    EXPECT_EQ (curveNumber (r.spareTaperC), 38);
    expectBiquad (r.outputEq, 11, 600, 0, 0, 0.39);
    expectBiquad (r.toneEq, 11, 10000, 0, 1, 0.7);
    expectBiquad (r.spareEqA, 11, 10000, 0, 1, 0.7);
    expectBiquad (r.spareEqB, 11, 10000, 0, 1, 0.7);
    EXPECT_EQ (r.tremoloWaveform, flatTremoloTable);
    EXPECT_EQ (r.tremoloSpanMin, 0.0);
    EXPECT_EQ (r.tremoloSpanMax, 1.0);
    EXPECT_EQ (r.tremoloSmoothHz, 100.0);
}

TEST (AmpModelRecords, ValueRangesHoldOverTheTable)
{
    // Both ends are included, and a NaN fails because neither comparison is true for it. Integer
    // fields are converted to double on the way in.
    auto within = [] (double v, double lo, double hi) { return v >= lo && v <= hi; };
    for (int id = 0; id < ampModelCount; ++id)
    {
        SCOPED_TRACE ("model " + std::to_string (id));
        const AmpModelRecord& r = ampModelTable[id];
        EXPECT_TRUE (within (r.topology, 0, 17));
        EXPECT_TRUE (within (r.inputShelfHz, 1, 70));
        EXPECT_TRUE (within (r.gain1LevelDb, 12, 40));
        EXPECT_TRUE (within (r.gain2LevelDb, 0, 36));
        // Covers the type stored in the record. The extra types that the filter test adds for
        // model 49, 43 to 45, lie outside this range because no record holds them.
        EXPECT_TRUE (within (r.toneStackType, 1, 42));
        for (int k = 0; k < 6; ++k)
        {
            SCOPED_TRACE ("stage " + std::to_string (k));
            // The upper end is reached by the second stage of model 41. Raising a gain above it
            // means changing this bound and the summary row together.
            EXPECT_TRUE (within (r.stageGainDb[k], -6, 44.4)) << r.stageGainDb[k];
            EXPECT_TRUE (within (r.stageLowpassKHz[k], 0, 50)) << r.stageLowpassKHz[k];
            EXPECT_TRUE (within (r.stageHighpassHz[k], 1, 107)) << r.stageHighpassHz[k];
            EXPECT_TRUE (within (r.stageShelfHz[k], 0, 900)) << r.stageShelfHz[k];
            EXPECT_TRUE (within (r.stageShelfDb[k], -12, 6)) << r.stageShelfDb[k];
            EXPECT_TRUE (within (r.stageEqHz[k], 0, 16000)) << r.stageEqHz[k];
            EXPECT_TRUE (r.stageEqType[k] == 0 || r.stageEqType[k] == 1 || r.stageEqType[k] == 2
                         || r.stageEqType[k] == 3)
                << r.stageEqType[k];
            // Zero marks an empty stage; the other two are the only sizes a stage in the table may
            // have.
            const int size = r.stageShaper[k].tableSize;
            EXPECT_TRUE (size == 0 || size == 2048 || size == 4096) << size;
        }
        EXPECT_TRUE (within (r.powerDrive, 0, 14));
        EXPECT_TRUE (within (r.masterDriveDb, 0, 45.8));
        EXPECT_TRUE (within (r.powerOutputDb, -2.6, 24));
        // The value -1000000 is accepted by itself, apart from the range, so a ripple of -120 or
        // -20 would fail.
        EXPECT_TRUE (r.rippleDb == -1000000.0 || within (r.rippleDb, -100, -28)) << r.rippleDb;
        EXPECT_TRUE (r.presenceSpanDb == -1000000.0 || r.presenceSpanDb == -90.0 || r.presenceSpanDb == 0.0
                     || r.presenceSpanDb == 12.0)
            << r.presenceSpanDb;
        // Both ends are in use: -8 by models 39 and 41, 7 by model 36.
        EXPECT_TRUE (within (r.outputLevelDb, -8, 7));
        EXPECT_EQ (r.masterLevelDb, 0.0);
        EXPECT_EQ (r.spareValueA, 1.0);
        // Model 15 is the single record with the flag set, so a copy of that record has to clear
        // it.
        EXPECT_EQ (r.spareFlag, id == 15 ? 1 : 0);
        EXPECT_EQ (r.spareEqA.type, 11);
        EXPECT_EQ (r.spareEqA.hz, 10000.0);
        EXPECT_EQ (r.spareEqB.type, 11);
        EXPECT_EQ (r.spareEqB.q, 0.7);
        EXPECT_TRUE (r.levelDetectorMode == 1 || r.levelDetectorMode == 2);
        // The designers quietly pass a biquad whose numbers are not finite
        // and read a Q at or below 0 as 0.707: a record must say what it means.
        for (const BiquadSpec* b : { &r.outputEq, &r.toneEq })
        {
            EXPECT_TRUE (std::isfinite (b->hz) && std::isfinite (b->gainDb) && std::isfinite (b->levelDb));
            EXPECT_GT (b->q, 0.0);
            EXPECT_GT (b->hz, 0.0);
        }
    }
}

// What the process's table store holds, and the point counts the table
// sizes give.
TEST (AmpModelRecords, StageTablesFitTheStoreAndTheLargestFillIt)
{
    // Starts at 0 and ends as the largest total of any record; powerA4096 counts the records whose
    // first power table has 4096 points.
    int largest = 0, powerA4096 = 0;
    for (int id = 0; id < ampModelCount; ++id)
    {
        SCOPED_TRACE ("model " + std::to_string (id));
        const AmpModelRecord& r = ampModelTable[id];
        // A model's need is its two power tables plus its stages. Empty stages add 0, so all six
        // can be summed without a test.
        int total = r.powerShaperA.tableSize + r.powerShaperB.tableSize;
        for (const auto& s : r.stageShaper)
            total += s.tableSize;
        EXPECT_LE (total, 16384);
        largest = std::max (largest, total);
        EXPECT_TRUE (r.powerShaperA.tableSize == 2048 || r.powerShaperA.tableSize == 4096);
        EXPECT_EQ (r.powerShaperB.tableSize, 2048);
        powerA4096 += r.powerShaperA.tableSize == 4096 ? 1 : 0;
    }
    // The limit alone would still pass if the records shrank. Equality also ties the expected
    // store size to what the largest model really needs.
    EXPECT_EQ (largest, 16384);
    // Model 8 is one of the two, as the range test below confirms.
    EXPECT_EQ (powerA4096, 2);
}

TEST (AmpModelRecords, NumberedReferencesNameSomething)
{
    // Has to come before the loop, which reads the number of points in each curve.
    buildAllTaperCurves();
    // The tables the records use (49 of the 58), and the input ranges the
    // records give each of them.
    const std::set<int> usedTables = { 0,  1,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                       18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 37,
                                       38, 39, 40, 41, 42, 43, 44, 47, 49, 50, 51, 54, 55, 56, 57 };
    // A set drops duplicates silently, so a number typed twice in the list above would leave fewer
    // than 49 entries and stop here.
    ASSERT_EQ (usedTables.size(), 49u);
    std::set<int> seen;
    for (int id = 0; id < ampModelCount; ++id)
    {
        SCOPED_TRACE ("model " + std::to_string (id));
        const AmpModelRecord& r = ampModelTable[id];
        // Looks the type up among the tone stacks; a null result means that the record names a
        // type that does not exist.
        EXPECT_NE (findToneStackMember (r.toneStackType), nullptr);
        for (const TaperCurve* c : { r.gain1Taper, r.gain2Taper, r.masterTaper, r.gain1ShelfHzTaper,
                                     r.gain1ShelfGainTaper, r.spareTaperA, r.spareTaperB, r.spareTaperC })
        {
            // Asserted because the next line follows the pointer, which may be used only if it
            // lies inside the curve array.
            ASSERT_GE (curveNumber (c), 0);
            // A position inside the array is not enough: an entry with no points is an unused
            // number.
            EXPECT_GT (c->count, 0) << "curve " << curveNumber (c) << " names no curve";
        }
        // An ASSERT inside the lambda leaves only the lambda, so the remaining tables of the
        // record are still checked after a failure.
        auto checkSpec = [&] (const StageShaperSpec& s)
        {
            const int n = transferTableNumber (s.transfer);
            ASSERT_GE (n, 0);
            // The holder and the numbered table must agree: holder n has to hand out the data of
            // table n.
            EXPECT_EQ (s.transfer->getTable(), transferTable (n));
            // Empty stages name table 9 without using it. Leaving here keeps them from counting as
            // a use, though their reference has been checked above.
            if (s.tableSize == 0)
                return;
            EXPECT_TRUE (usedTables.count (n)) << "table " << n;
            seen.insert (n);
            // Only a range of zero width is wrong. Ordering is not required, because some stages
            // read their table backwards with low above high.
            EXPECT_NE (s.inputLow, s.inputHigh);
        };
        for (const auto& s : r.stageShaper)
            checkSpec (s);
        checkSpec (r.powerShaperA);
        checkSpec (r.powerShaperB);
        EXPECT_TRUE (r.tremoloWaveform == flatTremoloTable || r.tremoloWaveform == tremoloWaveformA()
                     || r.tremoloWaveform == tremoloWaveformB());
    }
    // Works in the other direction from the check in the lambda: that one catches a table used but
    // not listed, this one a table listed that no record uses any more.
    EXPECT_EQ (seen, usedTables);
    // One below the first number and one past the last must both give null, and a null holder
    // gives -1, so a wrong reference shows up as a value the tests can reject.
    EXPECT_EQ (transferTableHolder (-1), nullptr);
    EXPECT_EQ (transferTableHolder (transferTableCount), nullptr);
    EXPECT_EQ (transferTableNumber (nullptr), -1);
}

// The input ranges are the transfer tables' own, with the cases where one
// table serves over more than one: the mirrored first stage of the
// four-stage lead model's channels, and the three ranges of table 44.
TEST (AmpModelRecords, StagesReadTheirTablesOverTheGivenRanges)
{
    // Stages count from 0, so stage 5 is the last of six.
    struct Case
    {
        int id, stage, table;
        double low, high;
    };
    // Models 15 and 38 have low above high in the first stage. With low at the table's start, an
    // input of -1.415 there lies 2.83 / 10.703 = 0.264 of the way in, the same point that the
    // fourth stage of model 15 reaches for +1.415. Swapping the ends to put them in order would
    // undo the mirroring.
    const Case cases[] = {
        { 15, 0, 33, 1.415, -9.288 },  { 38, 0, 33, 1.415, -9.288 },  { 15, 3, 33, -1.415, 9.288 },
        { 0, 0, 29, -1.412, 3.05 },    { 4, 2, 9, -1.07, 23.58 },      { 29, 1, 11, -1.07, 11.25 },
        { 43, 5, 43, -2.302, 1.719 },  { 42, 3, 44, -3.23541, 1.33906 }, { 42, 5, 44, -1.0, 1.0 },
        { 46, 1, 57, -1.593, 1.432 },  { 44, 0, 50, -1.095, 1.307 },   { 48, 1, 51, -1.392, 2.283 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("model " + std::to_string (c.id) + " stage " + std::to_string (c.stage));
        const StageShaperSpec& s = ampModelTable[c.id].stageShaper[c.stage];
        EXPECT_EQ (transferTableNumber (s.transfer), c.table);
        EXPECT_EQ (s.inputLow, c.low);
        EXPECT_EQ (s.inputHigh, c.high);
    }
    // Power tables: the wide grid-drive table at full resolution in the two
    // class-A models that use it.
    EXPECT_EQ (ampModelTable[8].powerShaperA.tableSize, 4096);
    // Far wider on the negative side than the -1.5 of the power tables in models 14 and 41.
    EXPECT_EQ (ampModelTable[21].powerShaperA.inputLow, -20.89);
    // Not symmetric, unlike the -4 to 4 of the second power table in models 14 and 41, so both
    // ends are pinned.
    EXPECT_EQ (ampModelTable[34].powerShaperB.inputLow, -10.0);
    EXPECT_EQ (ampModelTable[34].powerShaperB.inputHigh, 1.25);
}

// Corners worked by hand from the parts of the stages they imitate (a
// high-mu triode, mu 100 and ra 62.5 k, on a 100 k plate load, whose cathode
// sees rk = 162.5 k / 101 = 1609.4 ohm; Miller capacitance 1.6 pF + 61 x
// 1.7 pF = 105.3 pF).
TEST (AmpModelRecords, DerivedStageCornersFollowTheirParts)
{
    // The corners are the expected results, already worked out and rounded to about four figures,
    // in the units of the record: kHz for the lowpass, Hz for the other two.
    struct Case
    {
        const char* what;
        int id, stage;
        double lowpassKHz, highpassHz, shelfHz, shelfDb;
    };
    const Case cases[] = {
        // 2.7 k with 0.68 uF: pole at 1 / (2 pi (2.7 k || 1609.4) 0.68 uF),
        // -20 log (1 + 2700 / 1609.4); 22 nF into 1 M; 34 k source.
        { "british bright input", 10, 0, 44.45, 7.234, 232.2, -8.557 },
        // 1.5 k with 25 uF, 0.1 uF into 1 M, fed from 150 k.
        { "tweed second stage", 0, 1, 10.08, 1.592, 8.201, -5.722 },
        // Unbypassed 10 k: no shelf; 4.7 nF into 470 k, 47 k source.
        { "cold clipper", 16, 1, 32.16, 72.05, 1.0, 0.0 },
        // 1.8 k with 0.68 uF, 22 nF into 470 k, 68 k source.
        { "lead third stage", 16, 2, 22.23, 15.39, 275.5, -6.522 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const AmpModelRecord& r = ampModelTable[c.id];
        // The lowpass is 1 / (2 pi R C) with the source resistance and the 105.3 pF above: 34 k
        // gives 44.45 kHz and 68 k gives 22.23 kHz. The tolerance is one part in a thousand, which
        // leaves room for the rounding.
        EXPECT_NEAR (r.stageLowpassKHz[c.stage], c.lowpassKHz, c.lowpassKHz * 1e-3);
        // The coupling capacitor with the resistance it feeds: 22 nF into 1 M gives 7.234 Hz, 4.7
        // nF into 470 k gives 72.05 Hz.
        EXPECT_NEAR (r.stageHighpassHz[c.stage], c.highpassHz, c.highpassHz * 1e-3);
        EXPECT_NEAR (r.stageShelfHz[c.stage], c.shelfHz, c.shelfHz * 1e-3);
        // The tolerance is a fixed 0.001 dB here. One scaled by the value, as on the lines above,
        // would be negative for these negative levels and zero for the stage without a shelf.
        EXPECT_NEAR (r.stageShelfDb[c.stage], c.shelfDb, 1e-3);
    }
    // 470 k mixing resistor with 470 pF across it, into 470 k: -6.02 dB
    // below 1 / (2 pi 235 k 470 pF) = 1441 Hz.
    EXPECT_NEAR (ampModelTable[11].stageEqHz[0], 1441.0, 1.0);
    // Two equal 470 k resistors halve the voltage, and 20 log 0.5 is -6.0206 dB.
    EXPECT_NEAR (ampModelTable[11].stageEqDb[0], -6.0206, 1e-3);
    EXPECT_EQ (ampModelTable[11].stageEqType[0], 2.0);
    // The bright capacitor (470 pF over the top half of a 1 M pot): the lows
    // fall by 6 dB below 1354.5 Hz and the treble keeps its level.
    EXPECT_NEAR (ampModelTable[16].brightShelfHz, 1354.5, 0.5);
    // At half travel the pot is 500 k on each side, 250 k in parallel, and with 470 pF that gives
    // the 1354.5 Hz above. The equal halves give a gain of 0.5, hence -6.0206 dB.
    EXPECT_NEAR (ampModelTable[16].brightShelfDb, -6.0206, 1e-3);
    // Equal and opposite to the shelf: gains of 0.5 and 2 multiply to 1. Changing one of the two
    // values means changing the other.
    EXPECT_NEAR (ampModelTable[16].brightLevelDb, 6.0206, 1e-3);
    // Where the gain-1 shelf stands for the bright capacitor, the bright
    // filter stays flat.
    EXPECT_EQ (ampModelTable[30].brightShelfDb, 0.0);
    // With shelf and level both at 0 dB, the bright switch changes nothing in this model whichever
    // way it is set.
    EXPECT_EQ (ampModelTable[30].brightLevelDb, 0.0);
}

// Exact equality is right here: a copied record carries the same doubles, and a value that is
// merely close counts as different.
bool sameBiquad (const BiquadSpec& a, const BiquadSpec& b)
{
    return a.type == b.type && a.hz == b.hz && a.gainDb == b.gainDb && a.levelDb == b.levelDb && a.q == b.q;
}

// Compares every field through a field-wise copy: padding never takes part.
bool sameRecord (const AmpModelRecord& a, const AmpModelRecord& b, bool ignoreOutputEqType)
{
    // The output type is overwritten in a copy, so the table's own record stays untouched and the
    // chain below needs no special case for it.
    AmpModelRecord x = a;
    if (ignoreOutputEqType)
        x.outputEq.type = b.outputEq.type;
    // Reads six values from each pointer, so it may be given only the per-stage arrays.
    auto same6 = [] (const double* p, const double* q) { return std::equal (p, p + 6, q); };
    // The transfer is compared by address, so two stages match only when they share the same
    // holder.
    auto sameSpec = [] (const StageShaperSpec& p, const StageShaperSpec& q)
    { return p.tableSize == q.tableSize && p.transfer == q.transfer && p.inputLow == q.inputLow && p.inputHigh == q.inputHigh; };
    for (int k = 0; k < 6; ++k)
        if (! sameSpec (x.stageShaper[k], b.stageShaper[k]))
            return false;
    // Stops at the first difference and returns only true or false: a failure names the model, not
    // the field. Tapers and the tremolo waveform compare by address. A field added to the record
    // that should count in the comparison has to be added to this chain by hand.
    return x.topology == b.topology && x.inputShelfHz == b.inputShelfHz && x.inputShelfDb == b.inputShelfDb
           && x.gain1LevelDb == b.gain1LevelDb && x.gain1Taper == b.gain1Taper && x.gain2LevelDb == b.gain2LevelDb
           && x.gain2Taper == b.gain2Taper && x.masterTaper == b.masterTaper && x.toneStackType == b.toneStackType
           && x.brightShelfHz == b.brightShelfHz && x.brightShelfDb == b.brightShelfDb
           && x.brightLevelDb == b.brightLevelDb && x.gain1ShelfHzTaper == b.gain1ShelfHzTaper
           && x.gain1ShelfGainTaper == b.gain1ShelfGainTaper && x.gain1ShelfLevelDb == b.gain1ShelfLevelDb
           && same6 (x.stageGainDb, b.stageGainDb) && same6 (x.stageBias, b.stageBias)
           && x.biasShiftFilterGain == b.biasShiftFilterGain && x.biasShiftGain == b.biasShiftGain
           && x.biasShiftLimit == b.biasShiftLimit && x.biasShiftFilterHz == b.biasShiftFilterHz
           && same6 (x.stageLowpassKHz, b.stageLowpassKHz) && same6 (x.stageHighpassHz, b.stageHighpassHz)
           && same6 (x.stageShelfHz, b.stageShelfHz) && same6 (x.stageShelfDb, b.stageShelfDb)
           && same6 (x.stageEqHz, b.stageEqHz) && same6 (x.stageEqDb, b.stageEqDb)
           && same6 (x.stageEqType, b.stageEqType) && x.powerDrive == b.powerDrive
           && x.masterDriveDb == b.masterDriveDb && x.powerBias == b.powerBias
           && x.powerFilterGain == b.powerFilterGain && x.powerCurrentScale == b.powerCurrentScale
           && x.powerCurrentLimit == b.powerCurrentLimit && x.powerOutputDb == b.powerOutputDb
           && x.pushPullBias == b.pushPullBias && x.powerSwingLimit == b.powerSwingLimit
           && x.powerCouplingA == b.powerCouplingA && x.powerCouplingB == b.powerCouplingB
           && x.powerCouplingC == b.powerCouplingC && x.powerCouplingD == b.powerCouplingD
           && sameSpec (x.powerShaperA, b.powerShaperA) && sameSpec (x.powerShaperB, b.powerShaperB)
           && x.powerHighpassHz == b.powerHighpassHz && x.masterLowpassKHz == b.masterLowpassKHz
           && x.powerHighpass2Hz == b.powerHighpass2Hz && x.powerLowpassHz == b.powerLowpassHz
           && x.powerLowpass2Hz == b.powerLowpass2Hz && x.feedbackShelfHz == b.feedbackShelfHz
           && x.feedbackShelfDb == b.feedbackShelfDb && x.powerHighpass3Hz == b.powerHighpass3Hz
           && x.presenceShelfHz == b.presenceShelfHz && x.presenceShelfDb == b.presenceShelfDb
           && x.presenceFilterHz == b.presenceFilterHz && x.presenceSpanDb == b.presenceSpanDb
           && x.outputShelfHz == b.outputShelfHz && x.outputShelfDb == b.outputShelfDb
           && x.powerLowpass3Hz == b.powerLowpass3Hz && x.levelExpandDb == b.levelExpandDb
           && x.levelCompressDb == b.levelCompressDb && x.levelDetectorOffset == b.levelDetectorOffset
           && x.levelDetectorMode == b.levelDetectorMode && x.rippleDb == b.rippleDb
           && x.outputLevelDb == b.outputLevelDb && x.spareFlag == b.spareFlag && x.spareValueD == b.spareValueD
           && x.spareTaperA == b.spareTaperA && x.spareTaperB == b.spareTaperB && x.spareTaperC == b.spareTaperC
           && sameBiquad (x.outputEq, b.outputEq) && sameBiquad (x.toneEq, b.toneEq)
           && x.tremoloWaveform == b.tremoloWaveform && x.tremoloSmoothHz == b.tremoloSmoothHz;
}

// Models 51 to 56 must follow model 34 in every compared field, so a change to 34 has to be
// repeated in them. Model 50 is the near copy, handled separately below.
TEST (AmpModelRecords, SpareRecordsCopyTheSmallCombo)
{
    for (int id = 51; id <= 56; ++id)
        EXPECT_TRUE (sameRecord (ampModelTable[id], ampModelTable[34], false)) << id;
    // This line and the next work as a pair: the records differ, and they stop differing once the
    // output type is set aside. So among the compared fields the type is the only difference.
    EXPECT_FALSE (sameRecord (ampModelTable[50], ampModelTable[34], false));
    EXPECT_TRUE (sameRecord (ampModelTable[50], ampModelTable[34], true));
    // Pins the two types themselves, since the pair above would hold for any two different values.
    EXPECT_EQ (ampModelTable[34].outputEq.type, 4);
    EXPECT_EQ (ampModelTable[50].outputEq.type, 11);
}

// The channels of one amplifier switch preamps, not power sections: what
// follows the preamp and is not a channel's own printed level or drive is
// the same for every channel of a group.
TEST (AmpModelRecords, ChannelsOfOneAmplifierShareItsPowerSection)
{
    // Each inner list is one amplifier's channels by model id. The order does not matter for the
    // result; the first entry simply serves as the reference.
    const std::vector<std::vector<int>> groups = { { 18, 17, 16 }, { 11, 12, 10 }, { 39, 14, 37 }, { 15, 38 },
                                                   { 25, 27 },     { 19, 40, 20 }, { 22, 23, 24 }, { 41, 42, 43 },
                                                   { 44, 45 },     { 46, 47, 48, 49 } };
    // Every channel is compared with the first of its group only. Equality carries over, so for
    // 18, 17 and 16 the pairs 18-17 and 18-16 also settle 17-16.
    for (const auto& g : groups)
        for (std::size_t k = 1; k < g.size(); ++k)
        {
            SCOPED_TRACE ("models " + std::to_string (g[0]) + " and " + std::to_string (g[k]));
            const AmpModelRecord& a = ampModelTable[g[0]];
            const AmpModelRecord& b = ampModelTable[g[k]];
            // Drive, output level and power tables are left out on purpose, because they may vary
            // by channel: models 11 and 12 have drives of 2.8 and 4.3, and power tables 18 and 0
            // against 23 and 5.
            EXPECT_EQ (a.powerBias, b.powerBias);
            EXPECT_EQ (a.powerFilterGain, b.powerFilterGain);
            EXPECT_EQ (a.powerCurrentScale, b.powerCurrentScale);
            EXPECT_EQ (a.powerCurrentLimit, b.powerCurrentLimit);
            EXPECT_EQ (a.pushPullBias, b.pushPullBias);
            EXPECT_EQ (a.powerSwingLimit, b.powerSwingLimit);
            EXPECT_EQ (a.powerCouplingA, b.powerCouplingA);
            EXPECT_EQ (a.powerCouplingC, b.powerCouplingC);
            EXPECT_EQ (a.powerHighpassHz, b.powerHighpassHz);
            EXPECT_EQ (a.powerLowpass2Hz, b.powerLowpass2Hz);
            // Changing one of these power values for a single channel fails here, so an edit has
            // to be made in every record of its group.
            EXPECT_EQ (a.feedbackShelfHz, b.feedbackShelfHz);
            EXPECT_EQ (a.feedbackShelfDb, b.feedbackShelfDb);
            EXPECT_EQ (a.outputShelfHz, b.outputShelfHz);
            EXPECT_EQ (a.outputShelfDb, b.outputShelfDb);
            EXPECT_EQ (a.rippleDb, b.rippleDb);
            EXPECT_EQ (a.levelExpandDb, b.levelExpandDb);
            EXPECT_EQ (a.levelCompressDb, b.levelCompressDb);
            EXPECT_EQ (a.powerLowpass3Hz, b.powerLowpass3Hz);
            // The output biquad's shape is the cabinet's; its level is the
            // channel's own.
            EXPECT_EQ (a.outputEq.type, b.outputEq.type);
            // Corner, gain and q must match along with the type, because together they fix the
            // curve; levelDb only scales it and is not compared.
            EXPECT_EQ (a.outputEq.hz, b.outputEq.hz);
            EXPECT_EQ (a.outputEq.gainDb, b.outputEq.gainDb);
            EXPECT_EQ (a.outputEq.q, b.outputEq.q);
        }
}
} // namespace
} // namespace ampsim_modelrecords_tests
