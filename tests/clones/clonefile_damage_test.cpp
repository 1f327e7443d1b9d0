/*
 * Checks how readCloneModelParameters answers damaged or oddly placed clone data, and that a
 * refusal names the element and offset where it arose. The tests write a clone with
 * clonefixture::write, which also records a mark, an element name and byte offset, for the parts
 * it lays down. They then cut or patch those bytes, or set them inside a larger block, and compare
 * the reader's error with the marks. The cut and huge-count tests read the bytes through a
 * seekable stream and a forward-only one, because the reader can compare a count with the bytes
 * left only when it can learn the length.
 */
#include "clones/clonefilereader.h"
#include "tests/clones/clonefilewriter.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

namespace clonefile_damage_test {

using clonefixture::Clone;
using clonefixture::Writer;

// A stream that can only be read forward: its length is unknown to the reader.
class ForwardOnlyBuf : public std::streambuf {
public:
    // Takes a copy because callers may pass a temporary. Only the get area is set and no seek is
    // overridden, so the base class answers every seek or tell with failure, and running past the
    // end is plain end of file.
    explicit ForwardOnlyBuf(const std::string& s) : data(s) {
        // setg wants a non-const pointer; the characters are only read through it.
        char* p = const_cast<char*>(data.data());
        setg(p, p, p + data.size());
    }

private:
    // The get area points into this string, so it must not change while the buffer is in use.
    std::string data;
};

// A file holding something of every kind: points, kernels, bias points and
// tables, a morph entry with texts.
Clone richClone() {
    Clone c;
    c.prePoints = {{0, 100, -3, 0.7, -1, 0.9}, {0, 8000, 2, 1.25, 0, 1}};
    c.postPoints = {{0, 200, 1, 1.1, 0, 1}};
    c.eqMatchIR = {0.5, 0.25, 0.125};
    c.eqMatchRef = {2};
    c.head.kernels[0] = {1, 0.5};
    c.head.bias.points = {{0, -0.5, 0.1, 0}, {0, -0.2, 0.2, 1}};
    c.head.bias.table.assign(4, -0.25);
    c.morphEnabled = true;
    // The huge-count test patches morphEntries[0].name, so at least one entry has to be here for
    // that mark to exist.
    c.entries.resize(1);
    c.entries[0].name = "first";
    c.entries[0].path = "a.tg";
    c.entries[0].params.kernels[1] = {0.25, 0.5};
    c.entries[0].params.bias.second = {{0, -0.1, 0, 0.5}};
    c.levelTables[2] = {1, 2};
    return c;
}

struct Read {
    kvtTG::CloneReadResult<double> result;
    long allocations = 0;
};

Read readCounted(std::istream& in) {
    kvtTG::WHModelParameters<double> params;
    kvtTG::CloneModelState<double> state;
    Read r;
    {
        // Counting starts after params, state and the result holder are built, and the figure is
        // taken before the scope closes, so it covers the read alone.
        qvtest::AllocationCount count;
        r.result = kvtTG::readCloneModelParameters(in, params, state, 48000.0);
        r.allocations = qvtest::AllocationCount::allocations();
    }
    return r;
}

Read readBytes(const std::string& bytes, bool seekable) {
    if (seekable) {
        std::istringstream in(bytes);
        return readCounted(in);
    }
    ForwardOnlyBuf buf(bytes);
    std::istream in(&buf);
    return readCounted(in);
}

// Answers the last mark at or before the cut, which is the element holding the first missing byte.
// With marks at 0, 4 and 12, a cut at 11 gives the mark at 4, and a cut at 12 gives the one at 12,
// since bytes 0 to 11 are all there. The marks must not be empty, and the answer refers into them.
const Writer::Mark& markAt(const std::vector<Writer::Mark>& marks, std::size_t cut) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i].offset <= cut) best = i;
    return marks[best];
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test.
bool isShortRead(const std::string& message) { return message.rfind("Failed to read ", 0) == 0; }

TEST(CloneFileDamage, EveryCutIsRefusedNamingTheElementItFellIn) {
    std::vector<Writer::Mark> marks;
    const std::string bytes = clonefixture::write(richClone(), &marks);
    for (bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "seekable stream" : "forward-only stream");
        const Read whole = readBytes(bytes, seekable);
        ASSERT_TRUE(whole.result.ok);
        // Runs from an empty file to one that lacks just its last byte; the whole file was read
        // above as the baseline for allocations.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            const Read r = readBytes(bytes.substr(0, cut), seekable);
            const auto& e = r.result.error;
            ASSERT_FALSE(r.result.ok) << "cut at " << cut;
            const auto& m = markAt(marks, cut);
            if (isShortRead(e.message)) {
                EXPECT_EQ(e.element, m.element) << "cut at " << cut;
                EXPECT_EQ(e.offset, m.offset) << "cut at " << cut;
            } else {
                // A list whose elements can no longer fit is refused at its count.
                EXPECT_TRUE(seekable) << "cut at " << cut << ": " << e.message;
                EXPECT_NE(e.message.find("exceeds"), std::string::npos) << e.message;
                bool named = false;
                for (const auto& k : marks) named |= k.element == e.element && k.offset == e.offset;
                EXPECT_TRUE(named) << e.element << " at " << e.offset;
                // A count has to be read before it can be refused, so its element starts no later
                // than the cut.
                EXPECT_LE(e.offset, cut);
            }
            // A damaged file costs no more allocations than the whole one
            // (the error and its texts aside).
            if (qvtest::AllocationCount::counting()) {
                EXPECT_LE(r.allocations, whole.allocations + 16) << cut;
            }
        }
    }
}

TEST(CloneFileDamage, HugeCountsAreRefusedBeforeAnythingIsAllocated) {
    std::vector<Writer::Mark> marks;
    const std::string good = clonefixture::write(richClone(), &marks);
    auto patchCount = [&](const std::string& element, uint64_t count) {
        for (const auto& m : marks)
            if (m.element == element) {
                std::string b = good;
                // Overwrites the eight count bytes, lowest first: 1000, or 0x3E8, becomes E8 03
                // and six zeros. The rest of the file stays as it was.
                for (int i = 0; i < 8; ++i) b[m.offset + static_cast<std::size_t>(i)] = static_cast<char>((count >> (8 * i)) & 0xff);
                return std::make_pair(b, m.offset);
            }
        ADD_FAILURE() << "no element " << element;
        return std::make_pair(good, std::size_t(0));
    };
    // A morph list longer than a super clone may hold, and point lists longer
    // than a fit writes, are refused for that, whether the stream's length is
    // known or not.
    const char* tooManyEntries = "1000 morph entries, more than the 32 a super clone can hold";
    // A null refusal means the count passes no fixed limit of its own and is expected to fail
    // against the bytes left. The limits are spelled out in the texts, so changing one in the
    // reader means changing it here.
    const struct {
        const char* element;
        uint64_t count;
        const char* refusal = nullptr;
    } cases[] = {
        {"eqMatchIR", uint64_t(1) << 31},  // 16 GB of doubles
        {"preDistPoints", ~uint64_t(0), "18446744073709551615 response points, more than the 4096 a fit writes"},
        {"MorphingParameters.preDistTaps", uint64_t(1) << 40},
        {"biasSettings.breakpointsA", uint64_t(1) << 33, "8589934592 bias points, more than the 256 a fit writes"},
        {"morphEntries", 1000, tooManyEntries},
        {"morphEntries[0].name", uint64_t(1) << 34},
        {"postMinusCabGainTable", 0},  // 0 here: one value more than the bytes left hold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        uint64_t count = c.count;
        if (count == 0)
            for (const auto& m : marks)
                if (m.element == c.element) {
                    // Takes off the eight bytes of the count itself, then divides by eight bytes a
                    // value. With 80 bytes after the count, ten values would fit and this asks for
                    // 11.
                    count = (good.size() - m.offset - 8) / 8 + 1;
                    break;
                }
        const auto [bytes, offset] = patchCount(c.element, count);
        const Read r = readBytes(bytes, true);
        ASSERT_FALSE(r.result.ok);
        EXPECT_EQ(r.result.error.element, c.element);
        EXPECT_EQ(r.result.error.offset, offset);
        if (c.refusal != nullptr)
            EXPECT_EQ(r.result.error.message, c.refusal);
        else
            EXPECT_NE(r.result.error.message.find("exceeds"), std::string::npos) << r.result.error.message;
        if (qvtest::AllocationCount::counting()) {
            EXPECT_LT(r.allocations, 60);
        }
        // Without a known length the read grows only as far as the bytes go.
        const Read forward = readBytes(bytes, false);
        // A fixed limit still refuses at the count here, with the same words. The other counts
        // can't be checked against a length, so those reads go on until the bytes run out.
        ASSERT_FALSE(forward.result.ok);
        if (c.refusal != nullptr)
            EXPECT_EQ(forward.result.error.message, c.refusal);
        else
            EXPECT_TRUE(isShortRead(forward.result.error.message)) << forward.result.error.message;
    }
}

TEST(CloneFileDamage, AnImplausibleToneStackVersionIsTheMismatchedPrecisionCheck) {
    for (uint32_t v : {100u, 101u, 0x40000000u}) {
        Clone c;
        c.tone.version = v;
        std::vector<Writer::Mark> marks;
        const std::string bytes = clonefixture::write(c, &marks);
        const Read r = readBytes(bytes, true);
        // 100 is the last version accepted; 101 and 0x40000000 are both refused.
        EXPECT_EQ(r.result.ok, v <= 100) << v;
        if (v > 100) {
            EXPECT_EQ(r.result.error.message, "32/64 bit mismatched preset");
            EXPECT_EQ(r.result.error.element, "toneSettings.version");
            for (const auto& m : marks)
                if (m.element == "toneSettings.version") {
                    EXPECT_EQ(r.result.error.offset, m.offset);
                }
        }
    }
}

TEST(CloneFileDamage, TheImageIsReadFromWhereTheStreamStands) {
    const std::string image = clonefixture::write(richClone());
    // The bytes in front make positions in the block differ from positions in the image, and those
    // behind would show up in the checks below if the reader ran on past the image.
    const std::string block = std::string(37, '\x7f') + image + std::string(5, '\0');
    std::istringstream in(block);
    in.seekg(37);
    kvtTG::WHModelParameters<float> params;
    kvtTG::CloneModelState<float> state;
    const auto r = kvtTG::readCloneModelParameters(in, params, state, 48000.0f);
    ASSERT_TRUE(r.ok) << r.error.element << ": " << r.error.message;
    // bytesRead counts from where the read began, while tellg counts from the start of the block,
    // hence the 37 in the next check.
    EXPECT_EQ(r.bytesRead, image.size());
    EXPECT_EQ(static_cast<std::size_t>(in.tellg()), 37 + image.size());

    // At the end of the block there is nothing to read.
    std::istringstream atEnd(block);
    atEnd.seekg(0, std::ios::end);
    const auto none = kvtTG::readCloneModelParameters(atEnd, params, state, 48000.0f);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error.element, "fileVersion");
    // Error offsets are also relative to the starting place: this is 0 although the stream stands
    // at the end of the block.
    EXPECT_EQ(none.error.offset, 0u);
    EXPECT_EQ(none.error.message, "Failed to read 4 bytes from input stream! Read 0");

    // A stream without a buffer is refused, not read through.
    std::istream unbuffered(nullptr);
    // An istream built on a null buffer is in the bad state from the start, so no read from it can
    // succeed.
    EXPECT_FALSE(kvtTG::readCloneModelParameters(unbuffered, params, state, 48000.0f).ok);
}

}  // namespace clonefile_damage_test
