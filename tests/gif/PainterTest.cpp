// Animated drawing: the painter's timing against a fake clock, passes and the looping extension,
// disposal on the composite, and stopping: painters end with their document and leave no thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gif/Extensions.h"
#include "gif/GifBuilder.h"
#include "gif/GIFImage.h"
#include "gif/Painter.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Stream.h"
#include "platform/Synchronize.h"

namespace {

using test_support::Bytes;
using test_support::FramePlan;
using test_support::GifBuilder;

// Time passes only when the painter waits: every timed wait ends at once, its time added.
class FakeClock : public TPainterClock {
public:
    // The clock starts at 1000 ms, which is why every Trace::Gaps call below measures from 1000.
    // It is atomic because a threaded painter advances it from its own thread while the test
    // thread reads it in the paint callbacks.
    std::atomic<int64_t> Now{1000};
    int64_t NowMs() override { return Now; }
    // A negative wait means the painter waits without end, so this blocks on the real event. Any
    // other wait adds its whole length to the clock, returns at once and reports whether the event
    // was already signalled. Seconds of animation therefore run in almost no real time, and the
    // recorded times depend only on the waits the painter asked for.
    bool Wait(TWakeEvent& event, int64_t ms) override {
        if (ms < 0) return event.Wait(-1);
        Now += ms;
        return event.TryTake();
    }
    // Sleep advances the clock like a timed wait, but there is no event to check.
    void Sleep(int64_t ms) override { Now += ms; }
    void Yield() override { std::this_thread::yield(); }
};

constexpr TColor kRed = MakeColor(255, 0, 0);
constexpr TColor kGreen = MakeColor(0, 255, 0);
constexpr TColor kBlue = MakeColor(0, 0, 255);
constexpr TColor kBlackColour = MakeColor(0, 0, 0);
// The global colour table, three bytes per entry: index 0 red, 1 green, 2 blue, 3 white. The
// composite checks below rely on indices 0 to 2 matching kRed, kGreen and kBlue.
const Bytes kTable{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

// Packs a graphic control block's flags byte in the GIF layout: the disposal method in bits 2 to 4
// and the transparency flag in bit 0. The disposal test shows that Flags(1) keeps a frame in
// place, Flags(2) clears it back to what lay beneath and Flags(3) restores the screen as it was
// before the frame.
uint8_t Flags(int disposal, bool transparent = false) { return static_cast<uint8_t>(disposal << 2 | (transparent ? 1 : 0)); }

// LoadFromStream reads from the current position, so the stream has to be rewound after it is
// written.
void Load(TGIFImage& document, const Bytes& bytes) {
    TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    document.LoadFromStream(stream);
}

// count frames of 2 x 1 with these delays (hundredths); loopAt >= 0 puts a looping extension of
// loopCount before that frame.
Bytes Frames(const std::vector<int>& delays, int loopAt = -1, int loopCount = 0) {
    // Each frame covers the whole 2 x 1 screen, is kept in place, and shows index i % 4 followed
    // by index 0. Frame 0 is therefore all red, and a frame's number can be told from its first
    // pixel.
    GifBuilder gif;
    gif.Screen(2, 1).GlobalTable(kTable);
    for (size_t i = 0; i < delays.size(); ++i) {
        if (static_cast<int>(i) == loopAt) gif.Loop(loopCount);
        gif.Control(Flags(1), delays[i], 0).Frame(FramePlan(2, 1, {static_cast<uint8_t>(i % 4), 0}));
    }
    return gif.Build();
}

// Counts this process's threads from the "Threads:" line of the Linux /proc/self/status file, so
// the threaded tests can check that a painter's thread appears and then goes away. It returns -1
// when no such line is read.
int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// What the painter's callbacks saw: the frame shown at each paint and the clock at its start.
struct Trace {
    std::vector<int> Frames;
    std::vector<int64_t> Times;
    int Loops = 0;
    int Ends = 0;
    // Installs the fake clock and three handlers on the document. FramePaintHandler records the
    // frame and the fake time as each paint starts, so Times holds paint start times. The handlers
    // capture this Trace, so it must outlive every painter of the document.
    void Attach(TGIFImage& document, FakeClock& clock) {
        document.PainterClock = &clock;
        document.FramePaintHandler = [this, &clock](TGIFPainter& painter) {
            Frames.push_back(painter.ShownFrame);
            Times.push_back(clock.Now);
        };
        document.LoopHandler = [this](TGIFPainter&) { ++Loops; };
        document.EndPaintHandler = [this](TGIFPainter&) { ++Ends; };
    }
    // Turns the recorded start times into gaps: the first is measured from start, each later one
    // from the paint before it. For example, Times {1012, 1132} with start 1000 give {12, 120}.
    std::vector<int64_t> Gaps(int64_t start) const {
        std::vector<int64_t> gaps;
        for (const int64_t time : Times) {
            gaps.push_back(time - start);
            start = time;
        }
        return gaps;
    }
};

// Default drawing with the Threaded and Repeat bits cleared. A painter then plays one pass on the
// calling thread, and the tests can trace that pass step by step.
constexpr uint16_t kUnthreadedOnce = DrawFlags::Default & ~DrawFlags::Threaded & ~DrawFlags::Repeat;

// Pumps synchronised work until done says so (or a real second passes).
template <typename Done>
bool PumpUntil(Done done) {
    // The limit is five seconds of real time, not fake time. A painter that never ends therefore
    // fails the test instead of hanging it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        // CheckSynchronize runs work that a painter thread has queued for this thread. When it
        // reports nothing to run, the loop yields so that the painter thread can make progress.
        if (!CheckSynchronize()) std::this_thread::yield();
    }
    return true;
}

struct TimingCase {
    const char* Name;
    uint16_t Flags;
    int Speed;
    std::vector<int64_t> Gaps;  // from the start of the run to the first paint, then between paints
};

TEST(Painter, WaitsFollowTheDelaysRaisedToTheMinimumAndTheFallback) {
    // The delays are {0, 2, 50, 7} hundredths. Only the first three decide gaps: 120 after frame
    // 0, which has no delay; 36 after frame 1's 20 ms; 600 after frame 2's 500 ms. So a short
    // delay is raised and a zero delay takes a longer fallback. The last frame's delay is never
    // waited on, because nothing is painted after it. Doubling SpeedPercent halves every gap, and
    // a threaded painter paints its first frame with no lead-in wait.
    const TimingCase cases[] = {
        {"unthreaded", kUnthreadedOnce, 100, {12, 120, 36, 600}},
        {"unthreaded at 200%", kUnthreadedOnce, 200, {6, 60, 18, 300}},
        {"threaded", static_cast<uint16_t>(DrawFlags::Default & ~DrawFlags::Repeat), 100, {0, 120, 36, 600}},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        Load(document, Frames({0, 2, 50, 7}));
        FakeClock clock;
        Trace trace;
        trace.Attach(document, clock);
        document.SpeedPercent = c.Speed;
        TBitmap target(2, 1, TPixelFormat::Bit24);
        TGIFPainter* slot = nullptr;
        // Passing &slot lets the painter record itself there. The final check shows it sets the
        // slot back to null when it ends.
        TGIFPainter* painter = document.CreatePainter(&slot, target.Canvas(), c.Flags, TRect{0, 0, 2, 1});
        // An unthreaded painter that finishes inside CreatePainter comes back as null (the
        // one-frame test shows this too). StartPainter and the pump therefore run only for a
        // painter that is still alive.
        if (painter) {
            painter->StartPainter();
            // The run counts as finished only once the document holds no painter. This also covers
            // a threaded painter that ends on its own thread.
            ASSERT_TRUE(PumpUntil([&] { return document.PainterCount() == 0; }));
        }
        EXPECT_EQ(trace.Frames, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(trace.Gaps(1000), c.Gaps);
        // A painter that plays its pass to the end reports its end exactly once, unlike the
        // stopped painters of the endless test.
        EXPECT_EQ(trace.Ends, 1);
        EXPECT_EQ(slot, nullptr);
    }
}

TEST(Painter, HalfOfAnOverrunComesOffTheNextWait) {
    TGIFImage document;
    Load(document, Frames({0, 5}));
    FakeClock clock;
    Trace trace;
    trace.Attach(document, clock);
    // Painting the first frame takes 20 ms beyond its plan.
    document.AfterPaintHandler = [&](TGIFPainter& painter) {
        // The clock moves only after frame 0, so that paint ends 20 ms later than planned.
        if (painter.ShownFrame == 0) clock.Now += 20;
    };
    TBitmap target(2, 1, TPixelFormat::Bit24);
    // Unthreaded and one pass, so both frames are painted before CreatePainter returns. The trace
    // can then be checked without pumping.
    document.CreatePainter(nullptr, target.Canvas(), kUnthreadedOnce, TRect{0, 0, 2, 1});
    // Frame 0 has delay 0, whose wait is 120 ms as in the timing test. Half of the 20 ms overrun,
    // 10 ms, comes off that wait, so the second paint starts 20 + 110 = 130 ms after the first.
    EXPECT_EQ(trace.Gaps(1000), (std::vector<int64_t>{12, 20 + 120 - 10}));
}

struct LoopCase {
    const char* Name;
    uint16_t Flags;
    int LoopAt;
    int LoopCount;
    std::vector<int> Frames;
    int Loops;  // LoopHandler calls: one at the start of every pass after the first
};

TEST(Painter, PassesFollowTheLoopingExtension) {
    constexpr uint16_t unthreaded = DrawFlags::Default & ~DrawFlags::Threaded;
    constexpr uint16_t threaded = DrawFlags::Default;
    // Each case loads three frames and puts a looping extension before frame LoopAt. Later passes
    // restart at the frame that carries the extension: with it before frame 1 and count 2, the
    // frames run 0 1 2 and then 1 2. Unthreaded, a count of 0 plays once, while the endless test
    // shows a threaded painter with count 0 never stops. Clearing Repeat gives one pass whatever
    // the count, and clearing Animate paints only frame 0.
    const LoopCase cases[] = {
        {"no extension: one pass", unthreaded, -1, 0, {0, 1, 2}, 0},
        {"three passes", unthreaded, 0, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2}, 2},
        {"threaded, three passes", threaded, 0, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2}, 2},
        {"later passes start at the extension", unthreaded, 1, 2, {0, 1, 2, 1, 2}, 1},
        {"count 0 plays once unthreaded", unthreaded, 0, 0, {0, 1, 2}, 0},
        {"without Repeat one pass", static_cast<uint16_t>(unthreaded & ~DrawFlags::Repeat), 0, 3, {0, 1, 2}, 0},
        {"without Animate one frame", static_cast<uint16_t>(unthreaded & ~DrawFlags::Animate), 0, 3, {0}, 0},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        Load(document, Frames({1, 1, 1}, c.LoopAt, c.LoopCount));
        FakeClock clock;
        Trace trace;
        trace.Attach(document, clock);
        TBitmap target(2, 1, TPixelFormat::Bit24);
        // Some flag sets finish the whole run inside CreatePainter and return null. In those cases
        // the trace is already complete when the checks below run.
        if (TGIFPainter* painter = document.CreatePainter(nullptr, target.Canvas(), c.Flags, TRect{0, 0, 2, 1})) {
            painter->StartPainter();
            ASSERT_TRUE(PumpUntil([&] { return document.PainterCount() == 0; }));
        }
        EXPECT_EQ(trace.Frames, c.Frames);
        EXPECT_EQ(trace.Loops, c.Loops);
    }
}

TEST(Painter, EndlessPassesUntilStopped) {
    struct Endless {
        const char* Name;
        uint16_t Flags;
        int LoopCount;  // -1: no extension
    };
    // Three routes to endless passes: a threaded painter with a count of 0, RepeatForever
    // overriding a finite count of 2, and RepeatForever on an unthreaded painter with no extension
    // at all.
    const Endless cases[] = {
        {"threaded, count 0", DrawFlags::Default, 0},
        {"threaded, RepeatForever over count 2", DrawFlags::Default | DrawFlags::RepeatForever, 2},
        {"unthreaded, RepeatForever without extension", (DrawFlags::Default | DrawFlags::RepeatForever) & ~DrawFlags::Threaded, -1},
    };
    for (const Endless& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        // A LoopCount of -1 turns into loopAt -1, which leaves the extension out.
        Load(document, Frames({1, 1}, c.LoopCount >= 0 ? 0 : -1, c.LoopCount));
        FakeClock clock;
        Trace trace;
        trace.Attach(document, clock);
        // Stopping from the callback after the 25th paint is the only way these runs end. A case
        // that stopped on its own would leave fewer than 25 frames.
        document.AfterPaintHandler = [&](TGIFPainter& painter) {
            if (trace.Frames.size() == 25) painter.StopPainter();
        };
        TBitmap target(2, 1, TPixelFormat::Bit24);
        if (TGIFPainter* painter = document.CreatePainter(nullptr, target.Canvas(), c.Flags, TRect{0, 0, 2, 1})) {
            painter->StartPainter();
            ASSERT_TRUE(PumpUntil([&] { return document.PainterCount() == 0; }));
        }
        EXPECT_EQ(trace.Frames.size(), 25u);
        EXPECT_EQ(trace.Ends, 0);  // a stopped painter calls nothing more
    }
}

// A 4 x 1 screen over a black canvas; each frame's disposal and where it lies decide what the
// composite shows after it.
TEST(Painter, DisposalOnTheComposite) {
    // Frame by frame: a full red frame kept in place; green over pixels 1 and 2, restored to
    // background; blue at 0, restoring the previous screen; green at 3, kept; blue at 2, restoring
    // the previous screen; then a transparent frame over pixels 0 and 1 whose second pixel uses
    // transparent index 3.
    const Bytes gif = GifBuilder()
                          .Screen(4, 1)
                          .GlobalTable(kTable)
                          .Control(Flags(1), 1, 0).Frame(FramePlan(4, 1, {0, 0, 0, 0}))
                          .Control(Flags(2), 1, 0).Frame(FramePlan(2, 1, {1, 1}).At(1, 0))
                          .Control(Flags(3), 1, 0).Frame(FramePlan(1, 1, {2}).At(0, 0))
                          .Control(Flags(1), 1, 0).Frame(FramePlan(1, 1, {1}).At(3, 0))
                          .Control(Flags(3), 1, 0).Frame(FramePlan(1, 1, {2}).At(2, 0))
                          .Control(Flags(1, true), 1, 3).Frame(FramePlan(2, 1, {0, 3}).At(0, 0))
                          .Build();
    TGIFImage document;
    Load(document, gif);
    FakeClock clock;
    document.PainterClock = &clock;
    // Draw uses the document's DrawFlags. With one unthreaded pass, every frame is composed before
    // Draw returns.
    document.DrawFlags = kUnthreadedOnce;
    std::vector<std::vector<TColor>> shown;
    document.AfterPaintHandler = [&](TGIFPainter&) {
        // CachedBitmap is the composite that the painter builds at the screen's 4 x 1 size. Each
        // row of shown is that composite sampled after one frame.
        const TBitmap& composite = *document.CachedBitmap();
        shown.push_back({composite.PixelColor(0, 0), composite.PixelColor(1, 0), composite.PixelColor(2, 0), composite.PixelColor(3, 0)});
    };
    int changes = 0;
    // OnChange only has to fire at least once during the animation. The test does not fix how many
    // times.
    document.OnChange = [&](TObject&) { ++changes; };
    TBitmap canvas(4, 1, TPixelFormat::Bit24);
    // The black fill is what background disposal brings back: after frame 1, pixels 1 and 2 read
    // black, not the red of frame 0 that lay under them on the composite.
    canvas.Canvas().FillRect(TRect{0, 0, 4, 1}, kBlackColour);
    document.Draw(canvas.Canvas(), TRect{0, 0, 4, 1});

    const TColor k = kBlackColour;
    const std::vector<std::vector<TColor>> expected = {
        {kRed, kRed, kRed, kRed},
        {kRed, kGreen, kGreen, kRed},  // cleared to what lay under it before the next frame
        {kBlue, k, k, kRed},           // drawn over a copy of the saved screen
        {kRed, k, k, kGreen},          // the saved screen again: the blue is gone
        {kRed, k, kBlue, kGreen},      // after a kept frame: straight on the composite
        {kRed, k, k, kGreen},          // transparent pixel keeps the saved screen
    };
    EXPECT_EQ(shown, expected);
    EXPECT_GT(changes, 0);
    // The canvas ends with the last composite. Pixel 2 is black because the blue frame restored
    // the previous screen, and pixel 3 is green from the kept frame.
    EXPECT_EQ(canvas.PixelColor(2, 0), k);
    EXPECT_EQ(canvas.PixelColor(3, 0), kGreen);
}

TEST(Painter, ResetOnPassPutsTheFirstFramesAreaBack) {
    // Frame 0 is all transparent, frame 1 paints red over it; the second pass starts from what
    // lay under the animation only with ResetOnPass.
    const Bytes gif = GifBuilder()
                          .Screen(2, 1)
                          .GlobalTable(kTable)
                          .Loop(2)
                          .Control(Flags(1, true), 1, 3).Frame(FramePlan(2, 1, {3, 3}))
                          .Control(Flags(1), 1, 0).Frame(FramePlan(2, 1, {0, 0}))
                          .Build();
    for (const bool reset : {false, true}) {
        TGIFImage document;
        Load(document, gif);
        FakeClock clock;
        document.PainterClock = &clock;
        // ResetOnPass is added only in the second round. Default without Threaded still keeps
        // Repeat, so the Loop(2) extension gives two passes and frame 0 is shown twice.
        document.DrawFlags = static_cast<uint16_t>((DrawFlags::Default & ~DrawFlags::Threaded) | (reset ? DrawFlags::ResetOnPass : 0));
        std::vector<TColor> first;
        document.AfterPaintHandler = [&](TGIFPainter& painter) {
            // Samples pixel 0 each time frame 0 is shown. The first pass shows the black canvas
            // through the fully transparent frame. The second pass shows frame 1's kept red unless
            // ResetOnPass has put back what lay under the animation.
            if (painter.ShownFrame == 0) first.push_back(document.CachedBitmap()->PixelColor(0, 0));
        };
        TBitmap canvas(2, 1, TPixelFormat::Bit24);
        canvas.Canvas().FillRect(TRect{0, 0, 2, 1}, kBlackColour);
        document.Draw(canvas.Canvas(), TRect{0, 0, 2, 1});
        EXPECT_EQ(first, (std::vector<TColor>{kBlackColour, reset ? kBlackColour : kRed})) << reset;
    }
}

TEST(Painter, FurtherDrawsCopyTheCompositeAndNeverRestart) {
    TGIFImage document;
    Load(document, Frames({1, 1}));
    FakeClock clock;
    Trace trace;
    trace.Attach(document, clock);
    document.DrawFlags = kUnthreadedOnce;
    TBitmap canvas(2, 1, TPixelFormat::Bit24);
    document.Draw(canvas.Canvas(), TRect{0, 0, 2, 1});
    // The first Draw plays both frames once, unthreaded, before returning.
    ASSERT_EQ(trace.Frames.size(), 2u);
    TBitmap large(4, 2, TPixelFormat::Bit24);
    // A second Draw on another canvas paints no frame: the count stays at 2 and the existing
    // composite is scaled into the 4 x 2 rectangle.
    document.Draw(large.Canvas(), TRect{0, 0, 4, 2});
    EXPECT_EQ(trace.Frames.size(), 2u);
    EXPECT_EQ(large.PixelColor(3, 1), canvas.PixelColor(1, 0));  // stretched copy of the composite
    EXPECT_EQ(large.PixelColor(0, 0), kGreen);                   // the last frame: indices 1, 0
}

TEST(Painter, AHugeDeclaredScreenPaintsStraightOntoTheCanvas) {
    // 65535 x 65535 pixels would be a composite of 12 GB for two frames of one pixel.
    TGIFImage document;
    Load(document, GifBuilder()
                       .Screen(65535, 65535)
                       .GlobalTable(kTable)
                       .Frame(FramePlan(1, 1, {0}))
                       .Frame(FramePlan(1, 1, {2}))
                       .Build());
    FakeClock clock;
    Trace trace;
    trace.Attach(document, clock);
    document.DrawFlags = kUnthreadedOnce;
    TBitmap canvas(4, 4, TPixelFormat::Bit24);
    // The two frames are still played in order; only the composite is skipped.
    document.Draw(canvas.Canvas(), TRect{0, 0, 4, 4});
    EXPECT_EQ(trace.Frames, (std::vector<int>{0, 1}));
    // No composite exists for such a screen. Frames are painted straight onto the canvas, so the
    // cached bitmap stays null.
    EXPECT_EQ(document.CachedBitmap(), nullptr);
}

TEST(Painter, OneFrameNeverGetsAThreadAndDrawingIsGuarded) {
    TGIFImage document;
    Load(document, Frames({1}));
    int paints = 0;
    document.FramePaintHandler = [&](TGIFPainter& painter) {
        ++paints;
        EXPECT_FALSE(painter.Threaded());
    };
    TBitmap canvas(2, 1, TPixelFormat::Bit24);
    // A single frame gets no painter even with Default flags, which include Threaded. It is
    // painted once on this thread, and CreatePainter returns null.
    EXPECT_EQ(document.CreatePainter(nullptr, canvas.Canvas(), DrawFlags::Default, TRect{0, 0, 2, 1}), nullptr);
    EXPECT_EQ(paints, 1);
    // A rectangle of width 0 also yields no painter.
    EXPECT_EQ(document.CreatePainter(nullptr, canvas.Canvas(), DrawFlags::Default, TRect{0, 0, 0, 1}), nullptr);

    // A draw that reaches the document again while it draws does nothing.
    TGIFImage animated;
    Load(animated, Frames({1, 1}));
    FakeClock clock;
    animated.PainterClock = &clock;
    animated.DrawFlags = kUnthreadedOnce;
    int inner = 0;
    // During each of the two frames' paints, the handler draws the same document onto a canvas
    // filled with blue. The nested Draw must return without painting, so the blue survives and
    // inner reaches 2.
    animated.FramePaintHandler = [&](TGIFPainter&) {
        EXPECT_TRUE(animated.Drawing());
        TBitmap other(2, 1, TPixelFormat::Bit24);
        other.Canvas().FillRect(TRect{0, 0, 2, 1}, kBlue);
        animated.Draw(other.Canvas(), TRect{0, 0, 2, 1});
        if (other.PixelColor(0, 0) == kBlue) ++inner;
    };
    animated.Draw(canvas.Canvas(), TRect{0, 0, 2, 1});
    EXPECT_EQ(inner, 2);
    // The Drawing flag is cleared again once the outer Draw has returned.
    EXPECT_FALSE(animated.Drawing());
}

TEST(Painter, ThreadedDrawReturnsOnceTheFirstFrameIsOnTheComposite) {
    // Counted before the document exists, so that its painter's thread shows up as exactly one
    // more.
    const int threadsBefore = ThreadCount();
    FakeClock clock;
    int paints = 0;
    {
        TGIFImage document;
        Load(document, Frames({1, 1, 1}));
        document.PainterClock = &clock;
        // Speed 0: a threaded painter waits without end after the first frame, until stopped.
        document.SpeedPercent = 0;
        // These callbacks run on the main thread even for a threaded painter. Its paints reach
        // this thread through synchronised steps.
        document.FramePaintHandler = [&](TGIFPainter& painter) {
            EXPECT_TRUE(IsMainThread());
            EXPECT_TRUE(painter.Threaded());
            ++paints;
        };
        TBitmap canvas(2, 1, TPixelFormat::Bit24);
        // Draw returns once frame 0 is on the composite and copied out. The canvas already shows
        // red without any pumping.
        document.Draw(canvas.Canvas(), TRect{0, 0, 2, 1});
        EXPECT_EQ(paints, 1);
        EXPECT_EQ(canvas.PixelColor(0, 0), kRed);
        // The painter is still alive, blocked in its endless speed-0 wait.
        ASSERT_NE(document.ActivePainter(), nullptr);
        EXPECT_EQ(ThreadCount(), threadsBefore + 1);
    }
    // Destroying the document at the end of the block ends the waiting painter without another
    // paint and removes its thread.
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST(Painter, DestroyingTheDocumentWhileAPaintWaitsEndsThePainter) {
    const int threadsBefore = ThreadCount();
    FakeClock clock;
    std::atomic<int> paints{0};
    {
        TGIFImage document;
        Load(document, Frames({1, 1}));
        document.PainterClock = &clock;
        // Threaded with RepeatForever, so this painter never ends by itself.
        document.DrawFlags = DrawFlags::Default | DrawFlags::RepeatForever;
        document.FramePaintHandler = [&](TGIFPainter&) { ++paints; };
        TBitmap canvas(2, 1, TPixelFormat::Bit24);
        document.Draw(canvas.Canvas(), TRect{0, 0, 2, 1});
        // Pumping runs the painter's synchronised steps on this thread. Ten paints show that it is
        // cycling through its frames.
        ASSERT_TRUE(PumpUntil([&] { return paints >= 10; }));
        // Nobody pumps now: the painter soon waits for its next synchronised step.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // The painter's thread still exists while nothing pumps.
        EXPECT_EQ(ThreadCount(), threadsBefore + 1);
    }
    // Captured after the document is gone. Running queued work afterwards must add no paint, so
    // nothing the painter queued outlives it.
    const int painted = paints;
    EXPECT_EQ(ThreadCount(), threadsBefore);
    CheckSynchronize();
    EXPECT_EQ(paints, painted);
}

TEST(Painter, StopDrawingInsideAPaintCallbackAndResetEndEveryPainter) {
    FakeClock clock;
    TGIFImage document;
    Load(document, Frames({1, 1}));
    document.PainterClock = &clock;
    document.DrawFlags = DrawFlags::Default | DrawFlags::RepeatForever;
    int paints = 0;
    document.FramePaintHandler = [&](TGIFPainter&) {
        // StopDrawing inside the fourth paint ends the painter: no fifth paint follows, and the
        // pump then sees the painter count drop to zero.
        if (++paints == 4) document.StopDrawing();
    };
    TBitmap canvas(2, 1, TPixelFormat::Bit24);
    document.Draw(canvas.Canvas(), TRect{0, 0, 2, 1});
    ASSERT_TRUE(PumpUntil([&] { return document.PainterCount() == 0; }));
    EXPECT_EQ(paints, 4);

    // Two painters on canvases of their own, ended by Reset.
    TBitmap a(2, 1, TPixelFormat::Bit24), b(2, 1, TPixelFormat::Bit24);
    // With Threaded in the flags and two frames, each CreatePainter returns a painter; the result
    // is used with no null check. Both painters run at the same time on separate canvases.
    for (TBitmap* target : {&a, &b}) document.CreatePainter(nullptr, target->Canvas(), document.DrawFlags, TRect{0, 0, 2, 1})->StartPainter();
    EXPECT_EQ(document.PainterCount(), 2);
    // Reset ends every painter and also drops the cached composite.
    document.Reset();
    EXPECT_EQ(document.PainterCount(), 0);
    EXPECT_EQ(document.CachedBitmap(), nullptr);
}

}  // namespace
