/*
 * Runs the subcommand named by the first argument and returns its result as the exit code. One
 * table drives both the lookup and the usage text, so a new row is at once callable and listed. A
 * missing or unknown name prints the usage to standard error and gives 2.
 */
#include "subcommands.h"

#include "clones/whmodela.h"

#include <cstdio>
#include <cstring>

namespace {

struct Subcommand {
    const char* name;
    int (*run)(const std::vector<std::string>&);
    const char* usage;
};

const Subcommand subcommands[] = {
    {"info", qvclone::info, "info [--rate HZ] [--double] FILE   what the clone file holds, element by element"},
    {"render", qvclone::render,
     "render FILE --in WAV --out WAV [--rate R] [--double] [--morph X]   a WAV played through the clone"},
    {"super", qvclone::super, "super --out FILE.sc A.tg B.tg [...]   a super clone of the clones, levels measured"},
    {"capture", qvclone::capture,
     "capture (--plugin BUNDLE.vst3 [--state FILE] [--set NAME=V]... | --jack CLIENT) [--out CLONE.tg] ...   capture and fit a device"},
    {"esr", qvclone::esr,
     "esr CLONE.tg --plugin BUNDLE.vst3 [--state FILE] [--set NAME=V]... [--in WAV] [--latency N]   clone against device"},
    {"factory", qvclone::factory,
     "factory --list XML --out FOLDER [--shared DIR] [--only FILE]...   the factory clones, captured from our amps"},
};

int usage() {
    std::fprintf(stderr, "usage: qv-clone SUBCOMMAND ...\n");
    for (const auto& s : subcommands) std::fprintf(stderr, "  qv-clone %s\n", s.usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    // Standard output carries what the tool reports; the clone model's line
    // per FIR design is chatter beside it.
    kvtTG::setSetupDiagnosticStream(stderr);
    // Names must match in full and in case. With nothing after the name both pointers are equal
    // and the subcommand gets an empty list; "info --double x" hands over "--double" and "x".
    for (const auto& s : subcommands)
        if (std::strcmp(argv[1], s.name) == 0) return s.run(std::vector<std::string>(argv + 2, argv + argc));
    std::fprintf(stderr, "qv-clone: unknown subcommand \"%s\"\n", argv[1]);
    return usage();
}
