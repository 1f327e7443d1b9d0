#include "clones/cloneloading.h"

#include "clones/clonefilereader.h"
#include "clones/clonefilewriter.h"

#include <fstream>
#include <utility>

namespace kvtTG
{
template <typename T>
bool loadCloneModel (WHModelA<T>& model, std::istream& in, std::string* problem)
{
    auto& p = model.params;
    model.resetMorph();
    model.morphEntries.clear();

    CloneModelState<T> state;
    state.fileVersion = model.fileVersion;
    state.fileExtraWord = model.fileExtraWord;
    state.modelRevision = model.modelRevision;
    const auto result = readCloneModelParameters (in, p, state, model.sampleRate);
    model.fileVersion = state.fileVersion;
    model.fileExtraWord = state.fileExtraWord;
    model.modelRevision = state.modelRevision;
    if (! result.ok)
    {
        if (problem != nullptr)
            *problem = result.error.element + " at byte " + std::to_string (result.error.offset) + ": "
                       + result.error.message;
        model.ready = false;
        return false;
    }

    if (const auto why = unplayableMorphList (state); ! why.empty())
    {
        if (problem != nullptr)
            *problem = "morphEntries: " + why;
        model.ready = false;
        return false;
    }
    model.morphEntries = std::move (state.morphEntries);
    for (auto& e : model.morphEntries)
        e.toneRange = toneRangeFromStored (e.params.levelsB[0]);
    model.setMorphingEnabled (state.morphEnabled);
    model.attach (&model.morphEntries, 4);
    model.selectPair (0, 1);

    // Kernels stored at the model's rate go in as they are; whatever the
    // image could not install stays pending (the reader's flags) and is
    // designed from its points at the next setup.
    if (result.install.preDist)
    {
        model.preDistFIR.setTargetResponse (p.preDistPoints, true, true);
        model.preDistFIR.setIRDirect (p.preDistTaps, {});
    }
    if (result.install.post)
    {
        model.postDistFIR.setIRDirect (p.postDistTaps, {});
        model.postDistFIR.setTargetResponse (p.postDistPoints, true, true);
        model.postDistMinusCabFIR.setIRDirect (p.postDistMinusCabTaps, {});
        model.postDistMinusCabFIR.setTargetResponse (p.postDistMinusCabPoints, true, true);
        model.postDistEQMatchFIR.setIRDirect (p.eqMatchIR, p.eqMatchIRMagnitude);
        model.lastCabFlag = state.appliedPostPathSelect;
    }
    return true;
}

template <typename T>
bool loadCloneForPlaying (WHModelA<T>& model, std::istream& in, T rate, std::string* problem)
{
    model.prepare (rate, false);
    model.reset();
    if (! loadCloneModel (model, in, problem))
        return false;
    if (model.isMorphing() && ! model.buildMorph (false))
    {
        if (problem != nullptr)
            *problem = "the super clone's morph could not be built";
        model.ready = false;
        return false;
    }
    model.setup (false);
    model.ready = true;
    return true;
}

template <typename T>
bool loadCloneModelFile (WHModelA<T>& model, const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    if (! file)
        return false;
    return loadCloneModel (model, file);
}

template <typename T>
std::string writeCloneModel (const WHModelA<T>& model)
{
    CloneModelState<T> state;
    state.fileExtraWord = model.fileExtraWord;
    state.modelRevision = model.modelRevision;
    state.morphEnabled = model.isMorphing();
    state.morphEntries = model.morphEntries;
    return cloneimage::writeCloneImage (cloneimage::cloneImageOf (model.params, state));
}

template std::string writeCloneModel<float> (const WHModelA<float>&);
template std::string writeCloneModel<double> (const WHModelA<double>&);
template bool loadCloneModel<float> (WHModelA<float>&, std::istream&, std::string*);
template bool loadCloneModel<double> (WHModelA<double>&, std::istream&, std::string*);
template bool loadCloneForPlaying<float> (WHModelA<float>&, std::istream&, float, std::string*);
template bool loadCloneForPlaying<double> (WHModelA<double>&, std::istream&, double, std::string*);
template bool loadCloneModelFile<float> (WHModelA<float>&, const std::string&);
template bool loadCloneModelFile<double> (WHModelA<double>&, const std::string&);
} // namespace kvtTG
