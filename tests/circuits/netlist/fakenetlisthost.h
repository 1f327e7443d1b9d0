#pragma once

#include "circuits/netlist/netlisthost.h"

#include <juce_core/juce_core.h>

#include <map>

// A netlist circuit reduced to what the scope and the deck builder ask of
// it: a table of stored values (which also answers the parameters), input
// pins with the impedances their sources publish, a linear taper, and logs
// of the messages and slew-stage set-ups.
class fakenetlisthost : public qv::netlisthost
{
public:
    struct slewsetup
    {
        int side;
        double sampleRate;
        double rate;
        bool keep;
    };

    juce::String name = "test_circuit";
    std::map<juce::String, juce::var> stored;
    juce::StringArray inputPins;
    std::map<int, juce::var> sourceOutz;
    double sampleRate = 44100.0;

    juce::StringArray errors;
    juce::StringArray alerts;
    std::vector<slewsetup> slewSetups;
    qv::alertonce once;

    void set(const juce::String& key, const juce::var& value) { stored[key] = value; }

    juce::String getCircuitName() const override { return name; }

    juce::var getStoredValue(const juce::String& key) const override
    {
        const auto it = stored.find(key);
        return it == stored.end() ? juce::var() : it->second;
    }

    juce::var getParameterValue(const juce::String& key) const override { return getStoredValue(key); }

    int findInputPin(const juce::String& pin) const override { return inputPins.indexOf(pin); }

    juce::var getInputSourceMeta(int pin, const juce::String& key) const override
    {
        if (!key.equalsIgnoreCase("outz"))
            return {};
        const auto it = sourceOutz.find(pin);
        return it == sourceOutz.end() ? juce::var() : it->second;
    }

    // Taper 1 ("Super linear") is the straight line; other tapers square the
    // position so that a test sees which taper was asked for.
    double evaluatePotTaper(int taper, double position) const override
    {
        return taper <= 1 ? position : position * position;
    }

    double getSampleRate() const override { return sampleRate; }

    void setupSlewStage(int side, double rate, double slew, bool keep) override
    {
        slewSetups.push_back({ side, rate, slew, keep });
    }

    void reportNetlistError(const juce::String& text) override { errors.add(text); }

    void showNetlistAlert(const juce::String& text) override
    {
        if (once.firstTime(text))
            alerts.add(text);
    }
};
