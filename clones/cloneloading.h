#pragma once

#include "clones/whmodela.h"

#include <istream>
#include <string>

namespace kvtTG
{
// Reads one clone file image from the stream's position into a prepared
// model: its parameters, the morph list (brought to the model's rate), the
// morph wiring, and the FIRs the image can install as they are; the rest is
// left pending for the next setup. False when the image is short, corrupt or
// of the other precision; the model must then be loaded again before it
// plays, and `ready` is cleared.
template <typename T>
bool loadCloneModel (WHModelA<T>& model, std::istream& in);

// The same from a file; false, leaving the model untouched, when the file
// cannot be opened.
template <typename T>
bool loadCloneModelFile (WHModelA<T>& model, const std::string& path);
} // namespace kvtTG
