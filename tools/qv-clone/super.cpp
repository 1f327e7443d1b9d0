// qv-clone super --out FILE.sc A.tg B.tg [...]: assembles a super clone of
// the member clones, in the order given, as the super-clone wizard's writer
// does (a short-lived cloning engine builds the morph and measures its
// levels), and writes it. Any failure is the writer's own text, and nothing
// is written.

#include "subcommands.h"

#include "tonegraft/engine/clonefiles/cloneloading.h"

#include <cstdio>
#include <string>
#include <vector>

namespace qvclone
{
int super (const std::vector<std::string>& args)
{
    std::string output;
    std::vector<std::string> members;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--out")
        {
            if (i + 1 >= args.size())
            {
                std::fprintf (stderr, "qv-clone super: --out needs a value\n");
                return 2;
            }
            output = args[++i];
        }
        else if (! a.empty() && a[0] == '-')
        {
            std::fprintf (stderr, "qv-clone super: unknown option %s\n", shown (a).c_str());
            return 2;
        }
        else
            members.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (a).getFullPathName().toStdString());
    }
    if (output.empty() || members.size() < 2)
    {
        std::fprintf (stderr, "usage: qv-clone super --out FILE.sc A.tg B.tg [...]\n");
        return 2;
    }
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (output);
    const auto built = kvtTG::assembleSuperClone (members, target);
    if (! built.ok)
    {
        std::fprintf (stderr, "qv-clone super: %s\n", built.error.toRawUTF8());
        return 1;
    }
    std::printf ("%s: a super clone of %zu clones\n", shown (built.file.getFullPathName()).c_str(), members.size());
    return 0;
}
} // namespace qvclone
