#pragma once

// The GUI archives the build packs into its shared data folder, opened as
// the program chains them: the product's resources over the shared ones.

#include "presets/simplearchive.h"
#include "tests/support/buildpaths.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace qvtest
{
class PackedGuiArtTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto gui = qvtest::binaryDir().getChildFile ("shared/gui");
        for (const char* name : { "shared.sa", "Q5.sa" })
            ASSERT_TRUE (gui.getChildFile (name).existsAsFile())
                << "no packed GUI art in " << gui.getParentDirectory().getFullPathName()
                << " (build the qv_shared_data target)";
        common.open (gui.getChildFile ("shared.sa").getFullPathName());
        product.open (gui.getChildFile ("Q5.sa").getFullPathName());
        ASSERT_TRUE (common.isValid());
        ASSERT_TRUE (product.isValid());
        product.setFallback (&common, false);
    }

    jSimpleArchive common, product;
};
} // namespace qvtest
