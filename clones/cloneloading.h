#pragma once

#include "clones/whmodela.h"

#include <istream>
#include <functional>
#include <string>

namespace kvtTG
{
// Reads one clone file image from the stream's position into a prepared
// model: its parameters, the morph list (brought to the model's rate), the
// morph wiring, and the FIRs the image can install as they are; the rest is
// left pending for the next setup. False when the image is short, corrupt or
// of the other precision; the model must then be loaded again before it
// plays, and `ready` is cleared. `problem`, when given, gets why.
template <typename T>
bool loadCloneModel (WHModelA<T>& model, std::istream& in, std::string* problem = nullptr);

// The clone player's load of a clone into a model that is not playing: the
// model is prepared at `rate` and reset, the image read, the morph of a super
// clone built and its level between clones measured at the rate
// (WHModelA::morphLevelCorrection), and the model set up and marked ready. False, with the model
// not ready and `problem` (when given) saying why, when the bytes hold no
// clone the player can play, or a clone that plays nothing on a test tone
// (cloneSoundProblem). The model may have played any clone before.
template <typename T>
bool loadCloneForPlaying (WHModelA<T>& model, std::istream& in, T rate, std::string* problem = nullptr);

// Why a model that holds a loaded and set-up clone would not play it: a
// short test tone is played through it at the clone's position, or, for a
// super clone, at each of its clones' positions, and the answer says what
// came out wrong (silence, samples that are not numbers, or a level far past
// what any fit writes); empty when the clone plays. The model's filters and
// morph position are left where the tone took them. loadCloneForPlaying
// runs it on a model of its own for every clone it loads.
template <typename T>
std::string cloneSoundProblem (WHModelA<T>& model);

// loadCloneModel from a file, kept to the player's file rules (a regular
// file of at most maxCloneFileBytes); false, leaving the model untouched and
// `problem` (when given) saying why, when the file is refused or cannot be
// read.
template <typename T>
bool loadCloneModelFile (WHModelA<T>& model, const std::string& path, std::string* problem = nullptr);

// The model image of what the model holds now, as loadCloneModel reads it
// back: its parameter set as it stands (the caller first captures the FIRs'
// current taps into it when those should be kept), its morph list and the
// words the model keeps beside the set (its clones named as storedPath,
// when given, names them; kvtTG::storedClonePath leaves out the folders
// they were read from). Built in memory so a caller can write it, with its
// package, in one replacement of the file.
template <typename T>
std::string writeCloneModel (const WHModelA<T>& model,
                             const std::function<std::string (const std::string&)>& storedPath = {});
} // namespace kvtTG
