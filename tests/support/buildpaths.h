#pragma once

#include <juce_core/juce_core.h>

// Where this build's sources and outputs are, for the tests and benchmarks.
// The texts live in one generated file of the build folder (qv_buildpaths);
// a path on every test's command line would make the compiler cache miss in
// each new clone.
namespace qvtest
{
extern const char* const sourceDirText;
extern const char* const binaryDirText;
extern const char* const cmakeCommandText;
// The built VST3 bundle; empty when the plug-in is not part of the build.
extern const char* const vst3BundleText;
extern const char* const vst3BinaryFolderText;
// The test amp plug-in's bundle (tools/qv-testamp), a device under test.
extern const char* const testAmpBundleText;

inline juce::String sourcePath() { return sourceDirText; }
inline juce::String binaryPath() { return binaryDirText; }
inline juce::File sourceDir() { return juce::File (sourceDirText); }
inline juce::File binaryDir() { return juce::File (binaryDirText); }
} // namespace qvtest
