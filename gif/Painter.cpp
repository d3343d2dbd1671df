// Animated drawing: the painter's run, its paint steps and disposal buffers, and the document's
// animated drawing, painter list and stopping.

#include "gif/Painter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "gif/Extensions.h"
#include "gif/FrameLimits.h"
#include "gif/GIFImage.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Synchronize.h"

namespace {

// The platform's window colour, the background when the document names none.
constexpr TColor kWindowColor = kWhite;
// A BackdropColor equal to this marks a document that names no backdrop; the constructor then
// takes the global table's background, or the window colour when that table is empty.
constexpr TColor kNoBackdrop = 0x1FFFFFFF;
// An unthreaded painter looks for a stop at least this often while it waits.
constexpr int64_t kSleepStepMs = 100;

// Real time for painters: a steady clock that does not jump with the wall clock, and waits handed
// straight to the event.
class TSystemPainterClock final : public TPainterClock {
public:
    int64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    bool Wait(TWakeEvent& event, int64_t ms) override { return event.Wait(ms); }
    void Sleep(int64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void Yield() override { std::this_thread::yield(); }
};

// The same size placed at 0,0, for buffers as large as the area: an area from (10,20) to (110,70)
// gives (0,0) to (100,50).
TRect Origin(const TRect& area) { return {0, 0, area.Width(), area.Height()}; }

// A 24-bit snapshot of what the canvas shows inside area, used as the start of the disposal
// buffers.
std::unique_ptr<TBitmap> CopyOfArea(TCanvas& canvas, const TRect& area) {
    auto bitmap = std::make_unique<TBitmap>(area.Width(), area.Height(), TPixelFormat::Bit24);
    bitmap->Canvas().CopyBitmap(Origin(area), canvas.Bitmap(), area, TCopyMode::SrcCopy);
    return bitmap;
}

void Copy(TCanvas& target, const TRect& rect, const TBitmap& source, const TRect& sourceRect) {
    target.CopyBitmap(rect, source, sourceRect, TCopyMode::SrcCopy);
}

// The tiles of a frame over rect, as frame drawing lays them out.
template <typename Visit>
void ForEachTile(const TGIFSubImage& frame, const TRect& rect, int screenWidth, int screenHeight, Visit visit) {
    // The pitch is at least 1, so the loops always advance even for a screen of zero size.
    const int pitchX = std::max(screenWidth, 1), pitchY = std::max(screenHeight, 1);
    // Tiles start at the rect's corner offset by the frame's position and step by the screen size:
    // with rect left 0, frame left 5, screen width 40 and rect right 100, tiles sit at 5, 45 and
    // 85.
    for (int left = rect.Left + frame.Left(); left < rect.Right; left += pitchX)
        for (int top = rect.Top + frame.Top(); top < rect.Bottom; top += pitchY) visit(Bounds(left, top, frame.Width(), frame.Height()));
}

}  // namespace

TPainterClock& SystemPainterClock() {
    static TSystemPainterClock clock;
    return clock;
}

// The flag is set under the lock so a waiter cannot miss it; the notify follows outside the lock.
void TWakeEvent::Set() {
    {
        std::lock_guard lock(m_Lock);
        m_Set = true;
    }
    m_Signal.notify_one();
}

// The predicate covers spurious wake-ups and a Set that came before the wait. Taking the flag on
// return makes the event auto-reset.
bool TWakeEvent::Wait(int64_t ms) {
    std::unique_lock lock(m_Lock);
    if (ms < 0)
        m_Signal.wait(lock, [this] { return m_Set; });
    else
        m_Signal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_Set; });
    const bool set = m_Set;
    m_Set = false;
    return set;
}

bool TWakeEvent::TryTake() {
    std::lock_guard lock(m_Lock);
    const bool set = m_Set;
    m_Set = false;
    return set;
}

// Picks the background, then makes disposal buffers only if some frame, or ResetOnPass, needs the
// screen restored.
TGIFPainter::TGIFPainter(TGIFImage& document, TCanvas& canvas, const TRect& area, uint16_t options, TGIFPainter** slot)
    : m_Document(&document),
      m_Canvas(canvas),
      m_Area(area),
      m_Options(options),
      m_Speed(document.SpeedPercent),
      m_Clock(document.PainterClock ? *document.PainterClock : SystemPainterClock()),
      m_Slot(slot) {
    const int count = document.Frames().ItemCount();
    // Threaded painters always get the event: it is also how a stop ends a wait without end.
    if (Threaded()) m_WakeEvent = std::make_unique<TWakeEvent>();

    if (document.BackdropColor != kNoBackdrop)
        m_Background = document.BackdropColor;
    else if (document.GlobalMap().EntryCount() > 0)
        m_Background = document.BackgroundColorValue();
    else
        m_Background = kWindowColor;

    bool restoreBackground = (m_Options & DrawFlags::ResetOnPass) != 0;
    bool restorePrevious = false;
    // Every frame is scanned once here, so the buffers exist before the first paint.
    for (int i = 0; i < count; ++i)
        if (const TGIFGraphicControlExtension* control = document.Frames().ItemAt(i)->ControlExt()) {
            restoreBackground |= control->DisposalMethod() == Disposal::RestoreBackground;
            restorePrevious |= control->DisposalMethod() == Disposal::RestorePrevious;
        }
    // A transparent painter restores from this copy of what lay under the animation, not with a
    // fill colour.
    if (restoreBackground && (m_Options & DrawFlags::Transparent)) m_Underlay = CopyOfArea(canvas, area);
    if (restoreBackground || restorePrevious) {
        m_SavedScreen = CopyOfArea(canvas, area);
        m_SavedScreen->Canvas().BrushColor = m_Background;
        m_WorkBuffer = std::make_unique<TBitmap>(area.Width(), area.Height(), TPixelFormat::Bit24);
        m_WorkBuffer->Canvas().BrushColor = m_Background;
    }
}

TGIFPainter::~TGIFPainter() {
    if (m_Thread.joinable()) m_Thread.join();
}

void TGIFPainter::StartPainter() {
    if (!Threaded()) return;
    // call_once keeps one thread even when both the caller and StopPainter start the painter.
    std::call_once(m_ThreadStart, [this] { m_Thread = std::thread([this] { Run(); }); });
}

void TGIFPainter::StopPainter() {
    // The flag is set before the event, so a wait cut short by it finds the painter stopped.
    m_Stopped = true;
    if (!Threaded()) return;
    if (m_WakeEvent) m_WakeEvent->Set();
    // A painter never started still has to run to its end, so that it leaves its document.
    StartPainter();
}

// StopDrawing reads m_InStep. The Clear guard resets it even when fn throws.
void TGIFPainter::OnUiThread(const std::function<void()>& fn) {
    if (!Threaded()) {
        fn();
        return;
    }
    Synchronize([&] {
        m_InStep = true;
        struct Clear {
            std::atomic<bool>& Flag;
            ~Clear() { Flag = false; }
        } clear{m_InStep};
        fn();
    });
}

// The stop is checked twice: once before queuing, and again on the user-interface thread, because
// a stop may arrive while the step waits there.
void TGIFPainter::Call(const TPainterEvent& handler) {
    if (!handler || m_Stopped) return;
    OnUiThread([&] {
        if (!m_Stopped) handler(*this);
    });
}

// End always runs, so the painter leaves its document's list. A platform Exception is kept for
// CreatePainter to rethrow; any other failure is rethrown only when no thread is involved.
void TGIFPainter::Run() {
    try {
        Body();
    } catch (const Exception&) {
        m_Stopped = true;
        m_Failure = std::current_exception();
    } catch (...) {
        // Nothing above a painter thread could take the failure; it ends the painter alone.
        if (!Threaded()) {
            End();
            throw;
        }
        m_Stopped = true;
    }
    End();
}

void TGIFPainter::Body() {
    const bool threaded = Threaded();
    const bool animate = (m_Options & DrawFlags::Animate) != 0;
    const bool repeatForever = (m_Options & DrawFlags::RepeatForever) != 0;
    ShownFrame = 0;
    Call(StartPaintHandler);
    m_Started = false;
    // One pass unless a loop extension sets a count; -1 keeps a threaded painter looping, because
    // the decrement below only touches positive counts.
    int passesLeft = 1;
    int passStart = 0;
    bool loopMet = false;
    // A threaded painter shows its first frame without waiting, since delay 0 only yields. A
    // painter that is not threaded gets a short first wait, and the frame's bitmap is rendered
    // before it.
    int delay = threaded ? 0 : 1;
    m_PreviousDisposal = Disposal::Keep;
    m_LastTime = m_Clock.NowMs();
    m_LastWait = 0;

    while ((passesLeft != 0 || repeatForever) && !m_Stopped) {
        ShownFrame = passStart;
        // m_Started is only true after a frame has been painted, so LoopHandler fires from the
        // second pass on.
        if (m_Started) Call(LoopHandler);
        for (;;) {
            // The frames are looked at on the user-interface thread only.
            bool present = false;
            OnUiThread([&] {
                present = !m_Stopped && m_Document && ShownFrame >= 0 && ShownFrame < m_Document->Frames().ItemCount() &&
                          !m_Document->Frames().ItemAt(ShownFrame)->IsEmpty();
                // Rendering falls into the wait that follows.
                if (present && delay > 0) m_Document->Frames().ItemAt(ShownFrame)->FrameBitmap();
            });
            // Running past the last frame, or meeting an empty one, ends the pass.
            if (!present) break;
            WaitDelay(delay);
            if (m_Stopped) return;
            Call(FramePaintHandler);
            if (m_Stopped) return;
            bool ended = false;
            OnUiThread([&] {
                if (m_Stopped || !m_Document || ShownFrame >= m_Document->Frames().ItemCount()) {
                    ended = true;
                    return;
                }
                TGIFSubImage& frame = *m_Document->Frames().ItemAt(ShownFrame);
                m_Disposal = Disposal::Keep;
                for (int i = 0; i < frame.ExtList().ItemCount(); ++i) {
                    TGIFExtension* extension = frame.ExtList().ItemAt(i);
                    // Only the first loop extension of the whole run counts, so a new pass does
                    // not reload the count. Later passes start at the frame that holds it.
                    if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension); loop && !loopMet) {
                        loopMet = true;
                        passesLeft = loop->LoopCount;
                        // Example: LoopCount 3 sets 3 during the first pass; each pass end takes
                        // one, so three passes run. LoopCount 0 without a thread gives 0, and the
                        // run ends after this pass unless RepeatForever is set.
                        if (threaded && (loop->LoopCount == 0 || repeatForever)) passesLeft = -1;
                        passStart = ShownFrame;
                    } else if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extension)) {
                        m_Disposal = control->DisposalMethod();
                    }
                }
                if (m_SavedScreen)
                    PaintFrameBuffered();
                else
                    PaintFrameDirect();
                // The next buffered paint needs this frame's disposal to choose its target.
                m_PreviousDisposal = m_Disposal;
                // A frame without its own delay waits 10 hundredths. A delay of 1 is raised to 3,
                // and without a thread it is capped at 1000.
                delay = FallbackDelay;
                if (const TGIFGraphicControlExtension* control = frame.ControlExt(); control && control->DelayHundredths() > 0) {
                    delay = std::max(control->DelayHundredths(), MinimumDelay);
                    if (!threaded) delay = std::min(delay, MaximumDelay);
                }
            });
            if (ended || m_Stopped) return;
            // Callbacks may set ShownFrame to jump; the painter advances only when the callback
            // left it alone.
            const int shown = ShownFrame;
            Call(AfterPaintHandler);
            if (m_Stopped) return;
            if (ShownFrame == shown) ++ShownFrame;
            if (!animate) break;
        }
        if (passesLeft > 0) --passesLeft;
        if (!(animate && (m_Options & DrawFlags::Repeat))) break;
    }
    ShownFrame = -1;
    Call(EndPaintHandler);
}

void TGIFPainter::WaitDelay(int delay) {
    const bool threaded = Threaded();
    // A delay of zero or less only yields the processor.
    if (delay <= 0) {
        m_Clock.Yield();
        return;
    }
    const int64_t now = m_Clock.NowMs();
    int64_t wait = 0;
    bool forever = false;
    if (m_Speed > 0) {
        // Half of the time spent beyond the last wait is taken off this one. Example: delay 10 at
        // speed 100, last wait 120, and 140 ms since the last time give an overrun of 10 and a
        // wait of (120 − 10) × 100 / 100 = 110.
        const int64_t overrun = (now - m_LastTime - m_LastWait) / 2;
        wait = static_cast<int64_t>(std::nearbyint(static_cast<double>(int64_t{delay} * DelayUnitMs - overrun) * 100.0 / m_Speed));
        m_LastWait = wait;
    } else if (threaded) {
        forever = true;
    } else {
        wait = int64_t{MaximumDelay} * DelayUnitMs;
    }
    m_LastTime = now;

    if (threaded) {
        if (wait > 0 || forever || m_Speed == 0) {
            // A wait cut short by the event resets the timing, so the next overrun is not measured
            // from a wait that did not run out.
            if (m_Clock.Wait(*m_WakeEvent, forever ? -1 : std::max<int64_t>(wait, 0))) {
                m_LastWait = 0;
                m_LastTime = m_Clock.NowMs();
            }
        }
        return;
    }
    // Sleeping in steps of at most kSleepStepMs lets a stop end the wait early. Each step counts
    // at least 1 ms, so the loop ends even on a clock that does not advance.
    wait = std::max<int64_t>(wait, 1);
    while (wait > 0 && !m_Stopped) {
        const int64_t before = m_Clock.NowMs();
        m_Clock.Sleep(std::min(wait, kSleepStepMs));
        wait -= std::max<int64_t>(m_Clock.NowMs() - before, 1);
    }
}

void TGIFPainter::PaintFrameDirect() {
    TGIFImage& document = *m_Document;
    document.Frames().ItemAt(ShownFrame)->DrawOn(m_Canvas, m_Area, (m_Options & DrawFlags::Tile) != 0,
                                                   (m_Options & DrawFlags::Transparent) != 0);
    m_Started = true;
}

// Chooses by disposal value. With d ≤ 1 the frame is drawn onto SavedScreen, which keeps it, and
// copied out. With d 2 it is drawn the same way, then its area in SavedScreen is restored. With d
// 3 after p ≤ 1 it is drawn straight on the canvas, leaving SavedScreen as the screen to return
// to. With d 3 after p 2 or 3 it is drawn on a copy in WorkBuffer.
void TGIFPainter::PaintFrameBuffered() {
    TGIFImage& document = *m_Document;
    TGIFSubImage& frame = *document.Frames().ItemAt(ShownFrame);
    const int d = static_cast<int>(m_Disposal), p = static_cast<int>(m_PreviousDisposal);
    const TRect whole = Origin(m_Area);
    TCanvas* target = nullptr;
    TRect targetRect = whole;
    enum class After { Copy, CopyAndRestore, Nothing } after = After::Nothing;
    if (d <= 1) {
        target = &m_SavedScreen->Canvas();
        after = After::Copy;
    } else if (d == 2) {
        target = &m_SavedScreen->Canvas();
        after = After::CopyAndRestore;
    } else if (d == 3 && p <= 1) {
        target = &m_Canvas;
        targetRect = m_Area;
    } else if (d == 3 && p <= 3) {
        Copy(m_WorkBuffer->Canvas(), whole, *m_SavedScreen, whole);
        target = &m_WorkBuffer->Canvas();
        after = After::Copy;
    } else {
        return;  // disposal values beyond 3 have no meaning to draw by
    }

    // With ResetOnPass, frame 0's area is put back before drawing, so every pass starts from the
    // background there.
    if ((m_Options & DrawFlags::ResetOnPass) && ShownFrame == 0) RestoreArea();
    frame.DrawOn(*target, targetRect, (m_Options & DrawFlags::Tile) != 0, (m_Options & DrawFlags::Transparent) != 0);
    if (after != After::Nothing) Copy(m_Canvas, m_Area, target->Bitmap(), whole);
    if (after == After::CopyAndRestore) RestoreArea();
    m_Started = true;
}

void TGIFPainter::RestoreArea() {
    TGIFImage& document = *m_Document;
    const TGIFSubImage& frame = *document.Frames().ItemAt(ShownFrame);
    const TRect whole = Origin(m_Area);
    const bool tile = (m_Options & DrawFlags::Tile) != 0;
    TCanvas& saved = m_SavedScreen->Canvas();
    // A transparent painter without an underlay has nothing to restore from and leaves SavedScreen
    // as it is.
    if (m_Options & DrawFlags::Transparent) {
        if (!m_Underlay) return;
        if (tile)
            ForEachTile(frame, whole, document.Width(), document.Height(), [&](const TRect& r) { Copy(saved, r, *m_Underlay, r); });
        else
            Copy(saved, frame.ScaledArea(whole), *m_Underlay, frame.ScaledArea(whole));
        return;
    }
    if (tile && document.Width() != frame.Width() && document.Height() != frame.Height())
        ForEachTile(frame, whole, document.Width(), document.Height(), [&](const TRect& r) { saved.FillRect(r, document.BackdropColor); });
    else
        saved.FillRect(frame.ScaledArea(whole), m_Background);
}

void TGIFPainter::End() {
    // End may be reached more than once; only the first call does the work.
    if (m_Ended) return;
    std::unique_ptr<TBitmap> saved, work, underlay;
    if (TGIFImage* document = m_Document) {
        std::lock_guard lock(document->m_PainterLock);
        // The slot is cleared only while it still names this painter; a newer painter may already
        // hold it.
        if (m_Slot && *m_Slot == this) *m_Slot = nullptr;
        auto& list = document->m_PainterList;
        const auto found = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
        if (found != list.end()) {
            // The painter is moved to m_Retired instead of destroyed, because End may run on the
            // painter's own thread, and destroying it there would join that thread from itself.
            document->m_Retired.push_back(std::move(*found));
            list.erase(found);
        }
        m_Document = nullptr;
        // The buffers move into locals declared outside the locked block, so they are freed after
        // the lock is released.
        saved = std::move(m_SavedScreen);
        work = std::move(m_WorkBuffer);
        underlay = std::move(m_Underlay);
    }
    m_Ended = true;
}

// The document's side.

TGIFPainter* TGIFImage::ActivePainter() const {
    std::lock_guard lock(m_PainterLock);
    return m_ActivePainter;
}

int TGIFImage::PainterCount() const {
    std::lock_guard lock(m_PainterLock);
    return static_cast<int>(m_PainterList.size());
}

// Frees finished painters first. With no frames or an empty area, nothing is made and the slot is
// cleared.
TGIFPainter* TGIFImage::CreatePainter(TGIFPainter** slot, TCanvas& canvas, uint16_t options, const TRect& area) {
    ReapPainters();
    if (m_Frames.ItemCount() == 0 || area.IsEmpty()) {
        if (slot) {
            std::lock_guard lock(m_PainterLock);
            *slot = nullptr;
        }
        return nullptr;
    }
    // A single frame has nothing to animate, so it is drawn once, inline.
    if (m_Frames.ItemCount() == 1) options &= static_cast<uint16_t>(~(DrawFlags::Threaded | DrawFlags::Animate));
    auto owned = std::make_unique<TGIFPainter>(*this, canvas, area, options, slot);
    TGIFPainter* painter = owned.get();
    // The handlers are copied now: later changes on the document do not reach this painter.
    painter->StartPaintHandler = StartPaintHandler;
    painter->FramePaintHandler = FramePaintHandler;
    painter->AfterPaintHandler = AfterPaintHandler;
    painter->LoopHandler = LoopHandler;
    painter->EndPaintHandler = EndPaintHandler;
    {
        std::lock_guard lock(m_PainterLock);
        if (slot) *slot = painter;
        m_PainterList.push_back(std::move(owned));
    }
    // A threaded painter is returned unstarted; the caller starts it with StartPainter.
    if (painter->Threaded()) return painter;

    // Runs the whole painter here. End has retired it and ReapPainters destroys it, so nullptr is
    // returned instead of a pointer to a painter that no longer exists.
    painter->Run();
    const std::exception_ptr failure = painter->PendingFailure();
    {
        std::lock_guard lock(m_PainterLock);
        if (slot && *slot == painter) *slot = nullptr;
    }
    ReapPainters();
    if (failure) std::rethrow_exception(failure);
    return nullptr;
}

// Retired painters are destroyed outside the lock, because joining a thread whose End still needs
// m_PainterLock would otherwise deadlock.
void TGIFImage::ReapPainters() {
    std::vector<std::unique_ptr<TGIFPainter>> retired;
    {
        std::lock_guard lock(m_PainterLock);
        retired.swap(m_Retired);
    }
    // Their runs are over: joining only waits for the threads to return.
    retired.clear();
}

// Repeats until the active painter has left its slot. One without a thread stops at once, after a
// single StopPainter.
void TGIFImage::StopDrawing() {
    for (;;) {
        {
            std::lock_guard lock(m_PainterLock);
            if (!m_ActivePainter) break;
            m_ActivePainter->StopPainter();
            if (!m_ActivePainter->Threaded()) break;
            // Waiting here would never end, because the painter cannot finish before this step
            // returns.
            if (m_ActivePainter->m_InStep) {
                // Called from the painter's own step: it ends once the step returns, and the
                // composite it may be painting goes at the next draw.
                m_CompositeDropPending = true;
                return;
            }
        }
        // A painter waiting for a synchronised paint can only end once that paint has run.
        if (IsMainThread()) CheckSynchronize();
        PainterClockOrSystem().Yield();
    }
    m_CachedBitmap.reset();
    m_CompositeDropPending = false;
    ReapPainters();
}

void TGIFImage::StopAllPainting() {
    for (;;) {
        int threaded = 0;
        {
            std::lock_guard lock(m_PainterLock);
            if (m_PainterList.empty()) break;
            // Each round stops every listed painter, newest first, and counts the threaded ones.
            // The loop ends when the list is empty or no threaded painter is left to wait for.
            for (auto p = m_PainterList.rbegin(); p != m_PainterList.rend(); ++p) {
                (*p)->StopPainter();
                if ((*p)->Threaded()) ++threaded;
            }
        }
        if (threaded == 0) break;
        if (IsMainThread()) CheckSynchronize();
        PainterClockOrSystem().Yield();
    }
    m_CachedBitmap.reset();
    m_CompositeDropPending = false;
    ReapPainters();
}

TPainterClock& TGIFImage::PainterClockOrSystem() const { return PainterClock ? *PainterClock : SystemPainterClock(); }

void TGIFImage::TileComposite(TCanvas& canvas, const TRect& rect, const TBitmap& bitmap) {
    const TRect whole{0, 0, bitmap.Width(), bitmap.Height()};
    // Without Tile, the whole bitmap goes into rect in one copy.
    if (!(DrawFlags & DrawFlags::Tile)) {
        canvas.CopyBitmap(rect, bitmap, whole, TCopyMode::SrcCopy);
        return;
    }
    const int pitchX = std::max(Width(), 1), pitchY = std::max(Height(), 1);
    // Tiles step by the screen size and are cut at the rect's right and bottom edges, taking the
    // bitmap's top-left part. Example: a rect 100 wide with screen width 40 gets tiles at 0, 40
    // and 80, the last cut to 20 pixels wide.
    for (int left = rect.Left; left < rect.Right; left += pitchX)
        for (int top = rect.Top; top < rect.Bottom; top += pitchY) {
            const TRect tile = Bounds(left, top, bitmap.Width(), bitmap.Height());
            const TRect clipped{tile.Left, tile.Top, std::min(tile.Right, rect.Right), std::min(tile.Bottom, rect.Bottom)};
            canvas.CopyBitmap(clipped, bitmap, Bounds(0, 0, clipped.Width(), clipped.Height()), TCopyMode::SrcCopy);
        }
}

void TGIFImage::DrawAnimated(TCanvas& canvas, const TRect& rect) {
    // A screen larger than any frame may be is only declared: a composite of it would take memory
    // the file never needed, so such a document paints straight onto the canvas.
    const bool direct = (DrawFlags & DrawFlags::PaintDirect) != 0 ||
                        static_cast<uint64_t>(Width()) * static_cast<uint64_t>(Height()) > kMaxFramePixels;
    // A stop made inside a painter's step left the composite for this draw to drop.
    if (m_CompositeDropPending) StopDrawing();
    // The painter keeps drawing into the composite, so each later draw only copies it out.
    if (m_CachedBitmap && !direct) {
        TileComposite(canvas, rect, *m_CachedBitmap);
        return;
    }
    {
        std::lock_guard lock(m_PainterLock);
        // The same canvas and area are already being animated, and the painter keeps them updated.
        if (m_ActivePainter && &m_ActivePainter->Canvas() == &canvas && m_ActivePainter->Area() == rect) return;
    }
    StopDrawing();

    TCanvas* target = &canvas;
    TRect area = rect;
    if (!direct) {
        // The composite starts as what lies under the animation.
        auto composite = std::make_unique<TBitmap>(Width(), Height(), TPixelFormat::Bit24);
        // The composite starts as a copy of the canvas under rect, so transparent pixels show what
        // was beneath.
        composite->Canvas().CopyBitmap(TRect{0, 0, Width(), Height()}, canvas.Bitmap(), rect, TCopyMode::SrcCopy);
        // Every change the painter makes to the composite is reported through Changed, so the host
        // can draw again.
        composite->OnChange = [this](TObject& sender) { Changed(sender); };
        m_CachedBitmap = std::move(composite);
        target = &m_CachedBitmap->Canvas();
        area = TRect{0, 0, Width(), Height()};
    }
    // A painter that is not threaded runs to its end inside this call, which then returns nullptr.
    TGIFPainter* painter = CreatePainter(&m_ActivePainter, *target, DrawFlags, area);
    if (painter) {
        painter->StartPainter();
        // Until the first frame is on the composite; the painter may also end, or be replaced by a
        // callback, which takes it out of the slot.
        while (!direct) {
            {
                std::lock_guard lock(m_PainterLock);
                if (m_ActivePainter != painter || painter->Started()) break;
            }
            if (!CheckSynchronize()) PainterClockOrSystem().Yield();
        }
    }
    // The composite may be gone if a callback stopped drawing during the run.
    if (!direct && m_CachedBitmap) TileComposite(canvas, rect, *m_CachedBitmap);
}
