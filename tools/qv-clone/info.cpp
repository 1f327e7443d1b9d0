// qv-clone info: reads a clone file's model image with the player's reader
// and file limits and prints every element it met, or why it refused the
// file (the player's load, test tone included, is the last check).

#include "subcommands.h"

#include "clones/clonefileaccess.h"
#include "clones/clonefilereader.h"
#include "clones/cloneloading.h"
#include "clones/whmodela.h"
#include "tools/common/toolargs.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace qvclone {
namespace {

template <typename T>
int show(const std::string& path, T rate) {
    // The player's own file limits: a regular file of at most the largest
    // clone, read whole before any of it is parsed.
    juce::MemoryBlock bytes;
    juce::String problem;
    if (!kvtTG::readCloneFile(juce::File::getCurrentWorkingDirectory().getChildFile(path), bytes, &problem)) {
        std::fprintf(stderr, "qv-clone info: cannot read %s%s%s\n", shown(path).c_str(), problem.isEmpty() ? "" : ": ",
                     problem.toRawUTF8());
        return 1;
    }
    kvtTG::imemstream in(static_cast<const char*>(bytes.getData()), bytes.getSize());
    const auto size = static_cast<unsigned long long>(bytes.getSize());
    std::printf("%s: %llu bytes, read at %g Hz in %s precision\n", shown(path).c_str(), size,
                static_cast<double>(rate), sizeof(T) == 4 ? "single" : "double");

    kvtTG::WHModelParameters<T> params;
    kvtTG::CloneModelState<T> state;
    std::vector<kvtTG::CloneReadStep> steps;
    const auto result = kvtTG::readCloneModelParameters(in, params, state, rate, &steps);

    std::printf("%10s %8s  element\n", "offset", "bytes");
    for (const auto& s : steps) {
        const std::string indent(static_cast<std::size_t>(2 * s.depth), ' ');
        if (s.bytes == 0 && s.value.empty())
            std::printf("%10llu %8s  %s[%s]\n", static_cast<unsigned long long>(s.offset), "",
                        indent.c_str(), s.element.c_str());
        else
            std::printf("%10llu %8llu  %s%s = %s\n", static_cast<unsigned long long>(s.offset),
                        static_cast<unsigned long long>(s.bytes), indent.c_str(), s.element.c_str(),
                        s.value.c_str());
    }

    if (!result.ok) {
        std::printf("refused: %s at byte %llu: %s\n", result.error.element.c_str(),
                    static_cast<unsigned long long>(result.error.offset), result.error.message.c_str());
        return 1;
    }
    // What the player refuses beyond the reader.
    if (const auto why = kvtTG::unplayableMorphList(state); !why.empty()) {
        std::printf("refused: morphEntries: %s\n", why.c_str());
        return 1;
    }
    std::printf("fileVersion %d, modelRevision %d, fileExtraWord %d\n", state.fileVersion,
                state.modelRevision, state.fileExtraWord);
    std::printf("image: %llu bytes; %llu bytes after it not read\n",
                static_cast<unsigned long long>(result.bytesRead),
                static_cast<unsigned long long>(size - result.bytesRead));
    std::printf("FIR lengths at this rate: pre %d, post %d, minus-cab %d; installed directly: pre %s, post %s\n",
                params.preDistFIRLength, params.postDistFIRLength, params.spareFIRLength,
                result.install.preDist ? "yes" : "no", result.install.post ? "yes" : "no");
    std::printf("morphing %s, %zu morph entries\n", state.morphEnabled ? "on" : "off",
                state.morphEntries.size());
    for (std::size_t i = 0; i < state.morphEntries.size(); ++i) {
        const auto& e = state.morphEntries[i];
        // The names come from whoever made the file: shown escaped.
        std::printf("  [%zu] \"%s\" path \"%s\" tag %d taps %zu/%zu/%zu/%zu\n", i, shown(e.name).c_str(),
                    shown(e.filePath).c_str(), e.tag, e.params.preDistTaps.size(), e.params.postDistTaps.size(),
                    e.params.postDistMinusCabTaps.size(), e.params.postDistEQMatchTaps.size());
    }
    // Last, what the player's load finds when it plays a test tone through
    // the clone: it refuses one that plays nothing usable.
    {
        auto model = std::make_unique<kvtTG::WHModelA<T>>();
        kvtTG::imemstream again(static_cast<const char*>(bytes.getData()), bytes.getSize());
        std::string why;
        const bool plays = kvtTG::loadCloneForPlaying(*model, again, rate, &why);
        if (!plays) {
            std::printf("refused: %s\n", why.c_str());
            return 1;
        }
    }

    return 0;
}

}  // namespace

int info(const std::vector<std::string>& args) {
    double rate = 48000;
    bool wide = false;
    std::string path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--rate" && i + 1 < args.size()) {
            char* end = nullptr;
            rate = std::strtod(args[++i].c_str(), &end);
            if (end == args[i].c_str() || *end != '\0' || !(rate > 0)) {
                std::fprintf(stderr, "qv-clone info: --rate needs a positive number of hertz\n");
                return 2;
            }
        } else if (args[i] == "--double") {
            wide = true;
        } else if (path.empty() && !args[i].empty() && args[i][0] != '-') {
            path = args[i];
        } else {
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: qv-clone info [--rate HZ] [--double] FILE\n");
        return 2;
    }
    return wide ? show<double>(path, rate) : show<float>(path, static_cast<float>(rate));
}

}  // namespace qvclone
