/*
 * Turns command-line text into checked values for the tools. The parsers return false on bad
 * input, and those that take a problem string put a message for the user in it. The numeric option
 * parsers write their result only once it has passed, so a default already in the variable
 * survives a refusal.
 */
#include "tools/common/toolargs.h"

#include <cmath>

namespace qv
{
bool takeValue (const juce::StringArray& args, int& i, juce::String& value, juce::String& problem)
{
    if (i + 1 >= args.size())
    {
        problem = args[i] + " needs a value";
        return false;
    }
    // Given "--rate" "48000" with i at 0, value becomes "48000" and i becomes 1, so the caller's
    // loop does not take the value for an option.
    value = args[++i];
    return true;
}

bool isNumber (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789+-.eE"))
        return false;
    // Text such as "+." or "e" passes the character test but holds no digit.
    return t.containsAnyOf ("0123456789");
}

bool parsePositiveNumber (const juce::String& text, double& value)
{
    const double v = text.getDoubleValue();
    // Written as a negated comparison so that NaN is refused too.
    if (! isNumber (text) || ! (v > 0.0) || ! std::isfinite (v))
        return false;
    value = v;
    return true;
}

bool isUsableRate (double rate)
{
    return rate >= minimumRate && rate <= maximumRate;
}

bool parseRate (const juce::String& text, double& value, juce::String& problem)
{
    double v = 0.0;
    if (! parsePositiveNumber (text, v) || ! isUsableRate (v))
    {
        problem = "--rate needs a rate from " + juce::String (static_cast<int> (minimumRate)) + " to "
                  + juce::String (static_cast<int> (maximumRate)) + " Hz";
        return false;
    }
    value = v;
    return true;
}

bool parseBlockOrBits (const juce::String& option, const juce::String& text, int& value, juce::String& problem)
{
    const auto t = text.trim();
    // Seven digits at most keep the conversion within an int. Anything else, such as "-5" or
    // "64k", becomes 0, which both branches refuse.
    const bool whole = t.isNotEmpty() && t.containsOnly ("0123456789") && t.length() <= 7;
    const int v = whole ? t.getIntValue() : 0;
    if (option == "--block")
    {
        if (v < 1 || v > maximumBlock)
        {
            problem = "--block needs a size from 1 to " + juce::String (maximumBlock) + " samples";
            return false;
        }
    }
    else if (v != 16 && v != 24 && v != 32)
    {
        problem = option + " must be 16, 24 or 32";
        return false;
    }
    value = v;
    return true;
}

bool parseNameValue (const juce::String& text, juce::String& name, juce::String& value)
{
    const int equals = text.indexOfChar ('=');
    // Splits at the first '=': "A=B=C" gives "A" and "B=C", while "=5" stops here.
    if (equals < 1)
        return false;
    name = text.substring (0, equals).trim();
    value = text.substring (equals + 1).trim();
    return name.isNotEmpty();
}

bool parseControlChange (const juce::String& text, int& controller, int& value)
{
    juce::String n, v;
    // containsOnly() accepts an empty string, so an empty value needs its own test. Digits alone
    // rule out a sign, leaving only the upper limit to check below.
    if (! parseNameValue (text, n, v) || ! n.containsOnly ("0123456789") || ! v.containsOnly ("0123456789")
        || v.isEmpty() || n.length() > 3 || v.length() > 3)
        return false;
    controller = n.getIntValue();
    value = v.getIntValue();
    return controller <= 127 && value <= 127;
}
} // namespace qv
