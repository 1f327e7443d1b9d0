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
    value = args[++i];
    return true;
}

bool isNumber (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789+-.eE"))
        return false;
    return t.containsAnyOf ("0123456789");
}

bool parsePositiveNumber (const juce::String& text, double& value)
{
    const double v = text.getDoubleValue();
    if (! isNumber (text) || ! (v > 0.0) || ! std::isfinite (v))
        return false;
    value = v;
    return true;
}

bool parseBlockOrBits (const juce::String& option, const juce::String& text, int& value, juce::String& problem)
{
    const int v = text.getIntValue();
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 7 || v < 1)
    {
        problem = option + " needs a positive integer";
        return false;
    }
    if (option == "--bits" && v != 16 && v != 24 && v != 32)
    {
        problem = "--bits must be 16, 24 or 32";
        return false;
    }
    value = v;
    return true;
}

bool parseNameValue (const juce::String& text, juce::String& name, juce::String& value)
{
    const int equals = text.indexOfChar ('=');
    if (equals < 1)
        return false;
    name = text.substring (0, equals).trim();
    value = text.substring (equals + 1).trim();
    return name.isNotEmpty();
}

bool parseControlChange (const juce::String& text, int& controller, int& value)
{
    juce::String n, v;
    if (! parseNameValue (text, n, v) || ! n.containsOnly ("0123456789") || ! v.containsOnly ("0123456789")
        || v.isEmpty() || n.length() > 3 || v.length() > 3)
        return false;
    controller = n.getIntValue();
    value = v.getIntValue();
    return controller <= 127 && value <= 127;
}
} // namespace qv
