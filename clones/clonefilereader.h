#pragma once

// Reads the model image at the head of a clone file (.tg, .sc) into the
// parameter records, and applies the repairs older files need. The model
// owns the records; it hands them here and installs the FIRs afterwards
// as the result says (loadCloneModel of the model is a thin wrapper).

#include "clones/whmodelparameters.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace kvtTG {

// What the model itself holds of a clone file, beside its parameter set.
template <typename T>
struct CloneModelState {
    int32_t fileVersion = 15;   // the file's version word
    int32_t fileExtraWord = 0;  // the word of version 6 files on
    int32_t modelRevision = 0;  // the fitter's algorithm version
    bool morphEnabled = false;
    std::vector<MorphEntry<T>> morphEntries;
    int32_t equaliserLeadWord = 0;  // the equaliser block's leading integer (version 14 on)
    bool appliedPostPathSelect = false;
};

// What the model does with its FIRs after a successful read.
struct CloneFirInstall {
    // preDistFIR: response points `preDistPoints`, then `preDistTaps` loaded directly.
    bool preDist = false;
    // postDistFIR (`postDistTaps`, `postDistPoints`), postDistMinusCabFIR
    // (`postDistMinusCabTaps`, `postDistMinusCabPoints`) and
    // postDistEQMatchFIR (`eqMatchIR` with `eqMatchIRMagnitude`).
    bool post = false;
};

// Why a read stopped: the element that failed, where it began, and the
// reason ("Failed to read N bytes from input stream! Read M" for a short
// read, "32/64 bit mismatched preset" for an implausible tone-stack record,
// or a count that cannot fit in the bytes left).
struct CloneReadError {
    std::string element;
    uint64_t offset = 0;
    std::string message;
};

// One element (or group of elements) as the reader met it; kept only when
// a trace is asked for (qv-clone info).
struct CloneReadStep {
    int depth = 0;  // 0 top level, 1 inside a record, 2 inside a morph entry's record
    std::string element;
    uint64_t offset = 0;
    uint64_t bytes = 0;
    std::string value;
};

template <typename T>
struct CloneReadResult {
    bool ok = false;
    CloneFirInstall install;
    CloneReadError error;
    uint64_t bytesRead = 0;  // the image's length when ok
};

// Why the player cannot play the morph list of a read image; empty when it
// can. One clone has no pair to morph between.
template <typename T>
std::string unplayableMorphList(const CloneModelState<T>& state) {
    return state.morphEntries.size() == 1 ? "a morph list of one entry has no pair to play between" : "";
}

// Resets the parameter set to the values a load starts from.
template <typename T>
void resetForLoad(WHModelParameters<T>& params, CloneModelState<T>& state);

// Reads one model image from the stream's current position into `params`
// and `state` (reset first), then repairs and resamples it for
// `sampleRate` (the model's prepared rate). Never reads past the image;
// with `trace`, appends what it read. On failure the records are left as
// far as the reading got.
template <typename T>
CloneReadResult<T> readCloneModelParameters(std::istream& in, WHModelParameters<T>& params,
                                            CloneModelState<T>& state, T sampleRate,
                                            std::vector<CloneReadStep>* trace = nullptr);

// The 101-value bias table of a point list (input level to bias), smoothed
// over two values when `smoothing`; every value at or below 0.
template <typename T>
void buildBiasTable(const std::vector<BiasPoint<T>>& points, std::vector<T>& table, bool smoothing);

}  // namespace kvtTG
