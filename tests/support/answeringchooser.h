#pragma once

#include "circuits/framework/circuitfilechooser.h"

#include <functional>
#include <memory>
#include <utility>

namespace qvtest
{
// Answers every file chooser a circuit launches at once, with what the
// function returns for the request (empty: cancelled), in place of the
// dialog; restores the previous launcher when it goes.
class AnsweringChooser
{
public:
    using Answerer = std::function<juce::Array<juce::File> (const qv::FileChooserRequest&)>;

    explicit AnsweringChooser (Answerer answerer)
    {
        previous = qv::setFileChooserLauncher (
            [answerer = std::move (answerer)] (const qv::FileChooserRequest& request, qv::FileChooserAnswer answer) {
                const auto chosen = answerer (request);
                if (answer)
                    answer (chosen);
                return std::make_unique<qv::PendingFileChooser>();
            });
    }
    ~AnsweringChooser() { qv::setFileChooserLauncher (std::move (previous)); }
    AnsweringChooser (const AnsweringChooser&) = delete;
    AnsweringChooser& operator= (const AnsweringChooser&) = delete;

private:
    qv::FileChooserLauncher previous;
};
} // namespace qvtest
