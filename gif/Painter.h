#pragma once
// Animated drawing: a painter shows a document's frames one after another with their delays,
// honours their disposal methods and the looping extension, and by default runs on a thread of
// its own. Everything it paints and every callback it calls runs on the user-interface thread
// through Synchronize, so frames, canvases and bitmaps are only touched there.
//
// A document owns its painters: they end when the document stops drawing, is reset or is
// destroyed, and no painter thread outlives its document.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "gif/GIFTypes.h"
#include "platform/Bitmap.h"
#include "platform/Types.h"

class TCanvas;
class TGIFImage;
class TGIFPainter;

// Process-wide timing of painters.
inline constexpr int DelayUnitMs = 12;      // milliseconds waited per hundredth of frame delay
inline constexpr int FallbackDelay = 10;    // hundredths after a frame without a delay
inline constexpr int MinimumDelay = 3;      // a frame's own delay is raised to this
inline constexpr int MaximumDelay = 1000;   // longest delay of a painter that is not threaded

using TPainterEvent = std::function<void(TGIFPainter& sender)>;

// An auto-reset event: Set wakes one wait, or the next one when nobody waits.
class TWakeEvent {
public:
    void Set();
    // Waits until set or until ms have passed (ms < 0: until set); true when it was set, which
    // resets it.
    bool Wait(int64_t ms);
    // Takes the signal when it is set, without waiting.
    bool TryTake();

private:
    std::mutex m_Lock;
    std::condition_variable m_Signal;
    bool m_Set = false;
};

// Time as painters see it. Tests put a clock of their own in its place.
class TPainterClock {
public:
    virtual ~TPainterClock() = default;
    virtual int64_t NowMs() = 0;
    // Waits for the event at most ms (ms < 0: without end); true when the event was set.
    virtual bool Wait(TWakeEvent& event, int64_t ms) = 0;
    virtual void Sleep(int64_t ms) = 0;
    virtual void Yield() = 0;
};

// The steady clock of the system.
TPainterClock& SystemPainterClock();

class TGIFPainter {
public:
    // Painters are made by TGIFImage::CreatePainter.
    TGIFPainter(TGIFImage& document, TCanvas& canvas, const TRect& area, uint16_t options, TGIFPainter** slot);
    ~TGIFPainter();
    TGIFPainter(const TGIFPainter&) = delete;
    TGIFPainter& operator=(const TGIFPainter&) = delete;

    // A threaded painter's thread starts; one that is not threaded has already run.
    void StartPainter();
    // Asks the painter to end; a threaded painter's wait is cut short.
    void StopPainter();

    // The document while the painter runs; none once it has ended.
    TGIFImage* Document() const { return m_Document; }
    TCanvas& Canvas() const { return m_Canvas; }
    const TRect& Area() const { return m_Area; }
    uint16_t PainterOptions() const { return m_Options; }
    int PainterSpeed() const { return m_Speed; }
    // The frame being shown, -1 when not running. Callbacks may set it to jump to another frame.
    int ShownFrame = -1;
    bool Threaded() const { return (m_Options & DrawFlags::Threaded) != 0; }
    bool Started() const { return m_Started; }
    bool Stopped() const { return m_Stopped; }
    bool Ended() const { return m_Ended; }
    TColor BackgroundColor() const { return m_Background; }
    // The buffers of disposal handling; none when no frame needs them.
    const TBitmap* SavedScreen() const { return m_SavedScreen.get(); }
    const TBitmap* WorkBuffer() const { return m_WorkBuffer.get(); }
    const TBitmap* Underlay() const { return m_Underlay.get(); }

    // The paint steps, on the user-interface thread.
    void PaintFrameDirect();
    void PaintFrameBuffered();
    // Puts the current frame's area of SavedScreen back to the background.
    void RestoreArea();

    // The painter's run: passes and frames until the last pass or a stop.
    void Run();
    // A failure of the platform's exception class caught during the run, for the caller of a
    // painter that is not threaded; none otherwise.
    std::exception_ptr PendingFailure() const { return m_Failure; }

    TPainterEvent StartPaintHandler, FramePaintHandler, AfterPaintHandler, LoopHandler, EndPaintHandler;

private:
    friend class TGIFImage;
    void Body();
    // Runs fn on the user-interface thread (at once for a painter that is not threaded).
    void OnUiThread(const std::function<void()>& fn);
    void Call(const TPainterEvent& handler);
    void WaitDelay(int delay);
    // Removes the painter from its document and releases its buffers.
    void End();

    TGIFImage* m_Document;
    TCanvas& m_Canvas;
    TRect m_Area;
    uint16_t m_Options;
    int m_Speed;
    TPainterClock& m_Clock;
    TGIFPainter** m_Slot;
    TColor m_Background = kWhite;
    Disposal m_Disposal = Disposal::Keep;
    Disposal m_PreviousDisposal = Disposal::Keep;
    std::unique_ptr<TBitmap> m_SavedScreen, m_WorkBuffer, m_Underlay;
    std::unique_ptr<TWakeEvent> m_WakeEvent;
    std::atomic<bool> m_Started{false};
    std::atomic<bool> m_Stopped{false};
    std::atomic<bool> m_Ended{false};
    // Set while a synchronised step runs on the user-interface thread: the painter cannot end
    // before it returns, so a stop from inside it must not wait.
    std::atomic<bool> m_InStep{false};
    std::exception_ptr m_Failure;
    // Timing of the run.
    int64_t m_LastTime = 0;
    int64_t m_LastWait = 0;
    std::thread m_Thread;
    std::once_flag m_ThreadStart;
};
