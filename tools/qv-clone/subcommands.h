#pragma once

#include "circuits/framework/showalert.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

// Each subcommand takes the arguments after its name and answers the exit
// code: 0 done, 1 the input was refused or the run failed, 2 a usage error.
namespace qvclone {
// A name or path as the tool prints it: whoever made the file or typed the
// argument chose its bytes, so they reach the terminal escaped.
inline std::string shown(const std::string& text) {
    return qv::shownOnOneLine(text.data(), text.size()).toStdString();
}
inline std::string shown(const juce::String& text) { return qv::shownOnOneLine(text).toStdString(); }

int info(const std::vector<std::string>& args);
int render(const std::vector<std::string>& args);
int capture(const std::vector<std::string>& args);
int esr(const std::vector<std::string>& args);
int factory(const std::vector<std::string>& args);
int super(const std::vector<std::string>& args);

// Plays every channel of audio through a model of its own loaded from a
// clone file's bytes, at the rate, in place; false with the problem stated.
// A morph position (0 to 1) plays a super clone there, as the player's
// morph knob does; a plain clone has none to take.
bool renderThroughClone(const std::string& cloneBytes, juce::AudioBuffer<float>& audio, double rate, bool useDouble,
                        std::string& error, double morph = -1.0);
}
