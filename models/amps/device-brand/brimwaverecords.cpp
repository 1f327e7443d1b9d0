/*
 * Builds the table that tells the engine, for each model id, which parameters to publish, whether
 * the reverb runs and how loud each channel plays. The parameter ids are plain positions, with the
 * shared ones first and the per-channel forms computed after them by onChannel. makeRecords puts
 * the records together from reusable id lists through fixed and withChannels, and
 * brimwaveModelRecords builds the result on its first call and then hands out the same vector. The
 * order of ids inside a list is the publishing order, so lists with equal content may still differ
 * on purpose.
 */
#include "models/amps/device-brand/brimwaverecords.h"

#include <initializer_list>

namespace kvtPX
{
namespace
{
// Parameter ids of the engine's table.
enum : int32_t
{
    // The enumerators count up from 0 without gaps, so inserting, removing or moving one shifts
    // every id after it. The ids have to keep matching the engine's own table.
    fInputGain = 0,
    fOutputGain,
    fPresence,
    fMaster,
    fGain1,
    fGain2,
    fTreble,
    fMid,
    fBass,
    fMidFrequency,
    fResonance,
    iBrightSwitch,
    iBottomSwitch,
    iMidBoostSwitch,
    fTremoloSpeed,
    fTremoloDepth,
    iTremoloSync,
    iTremoloOnOff,
    iTremoloSyncIndex,
    fTempo,
    fKVTOutputLevelTweak,
    iChannelSwitch,
    fKVTReverb,
    fKVTReverbDecay,
    // Id 24 is the last shared id. The literal 25 in onChannel is the next free one, so a new
    // entry here would make the two ranges overlap.
    fKVTReverbDamping,
};

// The id of a per-channel parameter's "_ch1".."_ch3" form.
int32_t onChannel (int32_t base, int32_t channel)
{
    // k is the parameter's place among the twelve that have per-channel forms. That order differs
    // from the enum's: fPresence is id 2 but has k 3.
    int32_t k = 0;
    switch (base)
    {
        case fGain1: k = 0; break;
        case fGain2: k = 1; break;
        case fMaster: k = 2; break;
        case fPresence: k = 3; break;
        case fTreble: k = 4; break;
        case fMid: k = 5; break;
        case fBass: k = 6; break;
        case fMidFrequency: k = 7; break;
        case fResonance: k = 8; break;
        case iBrightSwitch: k = 9; break;
        case iBottomSwitch: k = 10; break;
        // Any id without a case of its own lands here too, so callers may pass only the twelve
        // per-channel parameters.
        default: k = 11; break; // iMidBoostSwitch
    }
    // Each parameter takes three consecutive ids, one per channel, with channels counted from 1.
    // fMaster on channel 2 gives 25 + 3 * 2 + 1 = 32, and iMidBoostSwitch on channel 3 gives 60,
    // the last of the 61 ids.
    return 25 + 3 * k + (channel - 1);
}

// Makes a record whose levels are linear factors. There is room for four levels and the copy loop
// does not count them, so a list must not be longer than that.
BrimwaveModelRecord fixed (int32_t id, bool reverb, std::initializer_list<double> levels, std::vector<int32_t> ids)
{
    BrimwaveModelRecord r;
    r.modelId = id;
    // ids arrives by value, so a shared list such as family16 is copied for each record and stays
    // intact for the next one.
    r.parameterIds = std::move (ids);
    r.hasReverb = reverb;
    // Channels without a level of their own keep the factor 1.0: { 5.0, 5.0, 6.1 } becomes 5.0,
    // 5.0, 6.1, 1.0.
    r.outputLevelTweak = { 1.0, 1.0, 1.0, 1.0 };
    size_t i = 0;
    for (double level : levels)
        r.outputLevelTweak[i++] = level;
    r.tweakFixed = true;
    return r;
}

// A base list followed by its per-channel forms on channels 1..lastChannel.
std::vector<int32_t> withChannels (std::initializer_list<int32_t> base, int32_t lastChannel)
{
    // The plain ids come first, then the whole base list for channel 1, then for channel 2 and so
    // on. Every base id must be one that onChannel has a case for, or iMidBoostSwitch.
    std::vector<int32_t> ids (base);
    for (int32_t c = 1; c <= lastChannel; ++c)
        for (int32_t id : base)
            ids.push_back (onChannel (id, c));
    // The tweak and the channel switch have no per-channel form, so they are added once, after the
    // loop. Eight base ids on two channels give 8 + 16 + 2 = 26 ids.
    ids.push_back (fKVTOutputLevelTweak);
    ids.push_back (iChannelSwitch);
    return ids;
}

std::vector<BrimwaveModelRecord> makeRecords()
{
    // Only gain and master get a second-channel form here, ids 26 and 32; the other controls
    // appear once.
    const std::vector<int32_t> family16 { fGain1,        onChannel (fGain1, 2), fPresence, fMaster, onChannel (fMaster, 2),
                                          fTreble,       fMid,                  fBass,     iBrightSwitch,
                                          iChannelSwitch, fResonance,           fKVTOutputLevelTweak };
    const std::vector<int32_t> tremoloCombo { fGain1,        fPresence,    fMaster,      fTreble,
                                              fMid,          fBass,        iBrightSwitch, iTremoloOnOff,
                                              fTremoloSpeed, fTremoloDepth, iTremoloSync, iTremoloSyncIndex,
                                              fKVTOutputLevelTweak };
    const std::vector<int32_t> fourKnobs { fGain1, fGain2, fPresence, fTreble, fMid, fBass, fKVTOutputLevelTweak };
    const std::vector<int32_t> reverbCombo { fGain1,         fTreble,           fBass,         iTremoloOnOff,
                                             fTremoloSpeed,  fTremoloDepth,     iTremoloSync,  iTremoloSyncIndex,
                                             fKVTReverb,     fKVTReverbDecay,   fKVTReverbDamping,
                                             fKVTOutputLevelTweak };
    const std::vector<int32_t> brightReverbCombo { fGain1,        fTreble,       fMid,          fBass,
                                                   iBrightSwitch, iTremoloOnOff, fTremoloSpeed, fTremoloDepth,
                                                   iTremoloSync,  iTremoloSyncIndex, fKVTReverb, fKVTReverbDecay,
                                                   fKVTReverbDamping, fKVTOutputLevelTweak };
    // Holds the same ids as tremoloCombo in a different order. Merging the two would change the
    // publishing order of the records that use them.
    const std::vector<int32_t> tremoloMaster { fGain1,        fMaster,       fPresence,    fTreble,
                                               fMid,          fBass,         fTremoloSpeed, fTremoloDepth,
                                               iTremoloOnOff, iTremoloSync,  iTremoloSyncIndex, iBrightSwitch,
                                               fKVTOutputLevelTweak };
    const std::vector<int32_t> midFrequencyHead { fGain1, fGain2,        fMaster,      fTreble,             fMid,
                                                  fBass,  fMidFrequency, iBrightSwitch, fKVTOutputLevelTweak };
    const std::vector<int32_t> sixKnobsSwitch { fGain1, fMaster, fPresence, fTreble, fMid, fBass, iChannelSwitch,
                                                fKVTOutputLevelTweak };
    const std::vector<int32_t> tremoloTwoChannel { fGain1,        fMaster,       fPresence,    fTreble,
                                                   fMid,          fBass,         fTremoloSpeed, fTremoloDepth,
                                                   iTremoloOnOff, iTremoloSync,  iTremoloSyncIndex, iBrightSwitch,
                                                   iChannelSwitch, fKVTOutputLevelTweak };
    const std::vector<int32_t> sixKnobs { fGain1, fMaster, fPresence, fTreble, fMid, fBass, fKVTOutputLevelTweak };

    std::vector<BrimwaveModelRecord> r;
    r.push_back (fixed (30, false, { 4.43 },
                        { fGain1, fPresence, fMaster, fTreble, fMid, fBass, iTremoloOnOff, fTremoloSpeed,
                          fTremoloDepth, iTremoloSync, iTremoloSyncIndex, iBrightSwitch, fKVTOutputLevelTweak }));
    r.push_back (fixed (11, false, { 5.0, 5.0, 6.1 },
                        { fGain1, fGain2, fPresence, fTreble, fMid, fBass, iChannelSwitch, fKVTOutputLevelTweak }));
    // This factor and the 6.0 of the next record return as the third and second level of record
    // 18, so a change to either has to be made in both places.
    r.push_back (fixed (16, false, { 1.45 }, family16));
    r.push_back (fixed (17, false, { 6.0 }, family16));
    // The three-channel amplifier plays each channel at the level of that
    // channel's own model (18, 17, 16), as the other multi-channel records do.
    r.push_back (fixed (18, false, { 3.0, 6.0, 1.45 }, family16));
    r.push_back (fixed (26, false, { 12.86 }, tremoloCombo));
    r.push_back (fixed (29, false, { 6.9 }, tremoloCombo));
    r.push_back (fixed (0, false, { 4.0 }, { fGain1, fGain2, fTreble, fKVTOutputLevelTweak }));
    r.push_back (fixed (33, false, { 2.6 }, { fGain1, fTreble, fKVTOutputLevelTweak }));
    r.push_back (fixed (1, false, { 3.4 }, fourKnobs));
    // The reverb flag and the three reverb ids are given separately and nothing here compares
    // them. In this table the flag is true exactly for the records that list those ids.
    r.push_back (fixed (2, true, { 5.2 }, reverbCombo));
    r.push_back (fixed (3, true, { 6.8 }, reverbCombo));
    r.push_back (fixed (4, true, { 7.75 }, brightReverbCombo));
    r.push_back (fixed (5, true, { 4.3 }, brightReverbCombo));
    r.push_back (fixed (6, false, { 6.8 },
                        { fGain1, fTreble, fBass, iTremoloOnOff, fTremoloSpeed, fTremoloDepth, iTremoloSync,
                          iTremoloSyncIndex, fKVTOutputLevelTweak }));
    r.push_back (fixed (34, true, { 5.3 }, reverbCombo));
    r.push_back (fixed (35, true, { 9.05 }, reverbCombo));
    r.push_back (fixed (9, true, { 10.25 },
                        { fGain1, fTreble, fMid, fBass, fTremoloSpeed, fTremoloDepth, iTremoloOnOff, iTremoloSync,
                          iTremoloSyncIndex, fKVTReverb, fKVTReverbDecay, fKVTReverbDamping, iBrightSwitch,
                          fKVTOutputLevelTweak }));
    r.push_back (fixed (28, true, { 36.0 },
                        { fGain1, fMaster, fPresence, fTreble, fMid, fBass, fTremoloSpeed, fTremoloDepth,
                          iTremoloOnOff, iTremoloSync, iTremoloSyncIndex, fKVTReverb, fKVTReverbDecay,
                          fKVTReverbDamping, iBrightSwitch, fKVTOutputLevelTweak }));
    r.push_back (fixed (7, false, { 3.7 }, fourKnobs));
    r.push_back (fixed (8, false, { 4.9 },
                        { fGain1, fGain2, fTreble, fPresence, fBass, fTremoloSpeed, fTremoloDepth, iTremoloOnOff,
                          iTremoloSync, iTremoloSyncIndex, fKVTOutputLevelTweak }));
    r.push_back (fixed (31, false, { 20.0 }, tremoloMaster));
    r.push_back (fixed (36, false, { 6.5 }, { fGain1, fTreble, fBass, fKVTOutputLevelTweak }));
    r.push_back (fixed (13, false, { 4.1 }, midFrequencyHead));
    r.push_back (fixed (32, false, { 15.0 }, tremoloMaster));
    r.push_back (fixed (15, true, { 4.9, 4.48 },
                        { fGain1, fGain2, fMaster, fPresence, fTreble, fMid, fBass, fKVTReverb, fKVTReverbDecay,
                          fKVTReverbDamping, iBrightSwitch, fKVTOutputLevelTweak, iChannelSwitch }));
    r.push_back (fixed (19, false, { 5.93, 6.82, 5.2 },
                        { fGain1, fMaster, fPresence, fTreble, fMid, fBass, fKVTOutputLevelTweak, iChannelSwitch }));
    r.push_back (fixed (21, false, { 6.88 }, sixKnobs));
    r.push_back (fixed (22, false, { 6.2, 8.6, 15.0 },
                        { fGain1, fGain2, fMaster, fPresence, fTreble, fMid, fBass, iBrightSwitch,
                          fKVTOutputLevelTweak, iChannelSwitch }));
    r.push_back (fixed (41, false, { 8.55, 10.5, 8.5 },
                        withChannels ({ fGain1, fMaster, fPresence, fTreble, fMid, fBass, fResonance, iBrightSwitch },
                                      2)));
    r.push_back (fixed (44, false, { 4.1, 4.33 },
                        { fGain1, fMaster, fTreble, fMid, fBass, fKVTOutputLevelTweak, iChannelSwitch }));
    // Eleven base ids on three channels give 11 + 33 + 2 = 46 ids. The four levels fill every
    // slot, so no default factor remains.
    r.push_back (fixed (46, false, { 8.0, 6.6, 5.7, 5.9 },
                        withChannels ({ fGain1, fGain2, fMaster, fPresence, fTreble, fMid, fBass, fResonance,
                                        iBrightSwitch, iMidBoostSwitch, iBottomSwitch },
                                      3)));
    r.push_back (fixed (39, false, { 7.85, 7.4, 6.35 }, sixKnobsSwitch));
    r.push_back (fixed (25, false, { 6.98, 5.92 }, tremoloTwoChannel));

    // The channel models that circuits also select on their own: each plays
    // at the level its multi-channel amplifier gives that channel.
    r.push_back (fixed (14, false, { 7.4 }, sixKnobs));
    // 6.35 is the third level of record 39, as the 7.4 above is its second; these copies have to
    // be changed together.
    r.push_back (fixed (37, false, { 6.35 }, sixKnobs));
    // 5.92 repeats the second level of record 25.
    r.push_back (fixed (27, false, { 5.92 }, tremoloMaster));
    // 6.1 repeats the third level of record 11, and the 5.0 of the next record matches its first
    // two.
    r.push_back (fixed (10, false, { 6.1 }, fourKnobs));
    r.push_back (fixed (12, false, { 5.0 }, fourKnobs));
    return r;
}
} // namespace

const std::vector<BrimwaveModelRecord>& brimwaveModelRecords()
{
    // Initialised once, on the first call, even if several threads arrive together. Later calls
    // return the same vector, so references to its records stay valid while the program runs.
    static const std::vector<BrimwaveModelRecord> records = makeRecords();
    return records;
}
} // namespace kvtPX
