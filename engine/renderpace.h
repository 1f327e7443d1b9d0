#pragma once

namespace qv
{
// Whether a host's blocks come faster than they last: a render to a file
// that the host does not flag as one (Ardour 7.3's export says it plays in
// real time). Blocks are counted in windows of at least kWindowSeconds of
// audio; a window whose wall time between block starts is under kFastShare
// of the audio it covers is fast, one over kPacedShare is paced. kFastWindows
// fast windows in a row make a render faster than real time, kPacedWindows
// paced ones in a row (or one whose wall time is kStalledShare of its audio
// and more: the host stopped and starts again) make it real time again.
// A real-time host's blocks can come in bursts (a buffer split into several
// blocks, a few blocks ahead at the start), never a third of a second of
// audio at twice its pace. A block that took longer than the audio it holds
// (a bounce waiting for a helper process) counts only its audio's duration:
// a host in real time never lets a block take that long, and the wait is
// the plug-in's, not the host's pace. Allocates nothing and takes no lock.
class renderpace
{
public:
    static constexpr double kWindowSeconds = 0.1;
    static constexpr double kFastShare = 0.5;
    static constexpr double kPacedShare = 0.8;
    static constexpr double kStalledShare = 5.0;
    static constexpr int kFastWindows = 3;
    static constexpr int kPacedWindows = 2;

    // Back to real time, no block seen.
    void reset() noexcept;

    // A block starts at 'now' (seconds of a steady clock) and holds
    // 'blockSeconds' of audio. Returns whether the render is now faster
    // than real time.
    bool blockStarts (double now, double blockSeconds) noexcept;
    // The block begun last ends at 'now'.
    void blockEnds (double now) noexcept;

    bool isFasterThanRealTime() const noexcept { return fast; }

private:
    bool started = false, fast = false;
    double lastStart = 0.0, lastSeconds = 0.0, lastTook = 0.0;
    double windowAudio = 0.0, windowWall = 0.0;
    int fastRun = 0, pacedRun = 0;
};
} // namespace qv
