/*
 * Reads the frames of one list entry. KindOf looks at the file itself to decide whether it is a
 * picture, a video or an animated GIF to be composed. TFrameSource's State opens the source on the
 * first Next call and hands out frames fitted to the run's size, with the frame's own delay where
 * the source has one. TFramesAhead runs a TFrameSource on a worker thread and passes its frames
 * and its failure through a locked Channel. ExpectedFrames stays 1 until the first frame was asked
 * for.
 */
#include "app/runs/FrameSources.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "gif/Compose.h"
#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "platform/Interruption.h"
#include "toolkit/FramePrep.h"
#include "toolkit/Picture.h"
#include "toolkit/Resize.h"

namespace {

enum class SourceKind { Picture, Video, Animation };

// What an entry is, and the video's description when it is one.
struct EntryKind {
    SourceKind Kind = SourceKind::Picture;
    std::optional<VideoInfo> Video;
};

// The picture probe goes first, so a GIF counts as a picture unless AllFrames is set. A file
// neither probe knows gets the default Picture kind, so the picture loader reports its failure.
EntryKind KindOf(const std::string& path, const SourceOptions& options) {
    if (const std::optional<PictureParams> params = ReadPictureParams(path); params && params->Kind != PictureKind::Unknown)
        return {options.AllFrames && params->Kind == PictureKind::Gif ? SourceKind::Animation : SourceKind::Picture, {}};
    // What is no picture may be a video. A file of sound alone, or of a codec the libraries lack,
    // says so; what is no media file at all fails as a picture, with the picture messages.
    if (std::optional<VideoInfo> video = ProbeVideo(path)) return {SourceKind::Video, std::move(video)};
    return {};
}

// How long the run waits for a worker before it asks whether it was interrupted.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

// GIF delays are in hundredths of a second, so 7 gives 70 ms. A frame without a control extension
// gives 0.
int AnimationDelayMs(const TGIFSubImage& frame) {
    const TGIFGraphicControlExtension* control = frame.ControlExt();
    return control ? control->DelayHundredths() * 10 : 0;
}

}  // namespace

// A video gives its frame size. Anything else gets the picture probe's size, with that probe's
// failures.
EntrySize ProbeEntrySize(const std::string& path, const SourceOptions& options) {
    if (const EntryKind entry = KindOf(path, options); entry.Video) return {entry.Video->Width, entry.Video->Height};
    const PictureSize size = ProbePictureSize(path, 0);
    return {size.Width, size.Height};
}

struct TFrameSource::State {
    std::string Path;
    int Width = 0;
    int Height = 0;
    SourceOptions Options;
    bool Started = false;
    bool PictureGiven = false;
    SourceKind Kind = SourceKind::Picture;
    std::unique_ptr<TVideoClip> Clip;
    std::unique_ptr<TGIFImage> Animation;
    std::unique_ptr<TFrameComposer> Composer;
    int AnimationFrame = 0;
    int Expected = 1;

    // KindOf probes the file again here, on the thread that asks for frames.
    void Start() {
        Started = true;
        Kind = KindOf(Path, Options).Kind;
        if (Kind == SourceKind::Video) {
            Clip = std::make_unique<TVideoClip>(Path, Options.Clip);
            Expected = ExpectedVideoFrames(Clip->Info());
        } else if (Kind == SourceKind::Animation) {
            Animation = std::make_unique<TGIFImage>();
            Animation->LoadFromFile(Path);
            Composer = std::make_unique<TFrameComposer>(*Animation);
            // An empty GIF still reports 1 expected, though Next gives it no frame.
            Expected = std::max(Animation->Frames().ItemCount(), 1);
        }
    }

    // With EndSeconds 8, StartSeconds 2 and FramesPerSecond 5, this gives 6 s × 5 = 30 frames. The
    // end is capped at the duration, and a start past the end still counts as 1.
    int ExpectedVideoFrames(const VideoInfo& info) const {
        const ClipOptions& clip = Options.Clip;
        const double end = clip.EndSeconds ? std::min(*clip.EndSeconds, info.DurationSeconds) : info.DurationSeconds;
        const double seconds = std::max(end - clip.StartSeconds, 0.0);
        const double rate = clip.FramesPerSecond ? *clip.FramesPerSecond
                                                 : std::min(info.FramesPerSecond, 1 / kShortestFrameSeconds);
        return std::max(1, static_cast<int>(std::lround(seconds * rate)));
    }
};

TFrameSource::TFrameSource(std::string path, int frameWidth, int frameHeight, SourceOptions options)
    : m_State(std::make_unique<State>()) {
    m_State->Path = std::move(path);
    m_State->Width = frameWidth;
    m_State->Height = frameHeight;
    m_State->Options = std::move(options);
}

TFrameSource::~TFrameSource() = default;

int TFrameSource::ExpectedFrames() const { return m_State->Expected; }

bool TFrameSource::Next(SourceFrame& frame) {
    State& s = *m_State;
    if (!s.Started) s.Start();
    // A fresh bitmap is made for each frame because the previous one may have moved into the
    // queue. DelayMs is reset so that a picture carries none.
    frame.Work = std::make_unique<TBitmap>();
    frame.DelayMs.reset();
    switch (s.Kind) {
    case SourceKind::Picture:
        // A picture gives exactly one frame.
        if (s.PictureGiven) return false;
        s.PictureGiven = true;
        LoadFittedPicture(s.Path, s.Width, s.Height, *frame.Work);
        return true;
    case SourceKind::Video: {
        int hundredths = 0;
        if (!s.Clip->Next(*frame.Work, hundredths)) return false;
        ResizeToFit(*frame.Work, s.Width, s.Height);
        frame.DelayMs = hundredths * 10;
        return true;
    }
    case SourceKind::Animation: {
        if (s.AnimationFrame >= s.Animation->Frames().ItemCount()) return false;
        // The frame is taken before composing so its delay can be read. ComposeNext works through
        // the frames in order, once per index.
        const TGIFSubImage& shown = *s.Animation->Frames().ItemAt(s.AnimationFrame++);
        frame.Work->Assign(s.Composer->ComposeNext());
        frame.Work->SetPixelFormat(TPixelFormat::Bit24);
        ResizeToFit(*frame.Work, s.Width, s.Height);
        frame.DelayMs = AnimationDelayMs(shown);
        return true;
    }
    }
    return false;
}

struct TFramesAhead::Channel {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<SourceFrame> Ready;
    std::exception_ptr Error;
    bool Done = false;
    bool Stop = false;
    int Expected = 1;
    size_t Ahead = 2;
    std::thread Worker;
};

TFramesAhead::TFramesAhead(std::string path, int frameWidth, int frameHeight, SourceOptions options, size_t ahead)
    : m_Channel(std::make_shared<Channel>()) {
    Channel& channel = *m_Channel;
    channel.Ahead = std::max<size_t>(ahead, 1);
    // The worker holds a plain reference to the Channel. The destructor joins the worker before
    // m_Channel can go, so the reference stays valid.
    channel.Worker = std::thread([&channel, path = std::move(path), frameWidth, frameHeight,
                                  options = std::move(options)]() mutable {
        TFrameSource source(std::move(path), frameWidth, frameHeight, std::move(options));
        for (;;) {
            SourceFrame frame;
            bool more = false;
            std::exception_ptr error;
            try {
                more = source.Next(frame);
            } catch (...) {
                error = std::current_exception();
            }
            std::unique_lock lock(channel.Lock);
            // Expected is copied under the lock on every pass, so ExpectedFrames on another thread
            // sees it once Start has run.
            channel.Expected = source.ExpectedFrames();
            // On failure or at the end, Done is set and the worker ends. Next still serves the
            // frames already queued.
            if (error || !more) {
                channel.Error = error;
                channel.Done = true;
                channel.Changed.notify_all();
                return;
            }
            // The worker holds a decoded frame until fewer than Ahead are queued: with Ahead 2,
            // the third frame waits here until Next takes one. Stop wins, and the held frame is
            // dropped.
            channel.Changed.wait(lock, [&] { return channel.Stop || channel.Ready.size() < channel.Ahead; });
            if (channel.Stop) return;
            channel.Ready.push_back(std::move(frame));
            channel.Changed.notify_all();
        }
    });
}

// Stop is set under the lock so the worker's wait predicate sees it. A worker in the middle of
// decoding finishes that frame and stops at the next wait or push.
TFramesAhead::~TFramesAhead() {
    {
        const std::lock_guard lock(m_Channel->Lock);
        m_Channel->Stop = true;
    }
    m_Channel->Changed.notify_all();
    m_Channel->Worker.join();
}

bool TFramesAhead::Next(SourceFrame& frame) {
    Channel& channel = *m_Channel;
    std::unique_lock lock(channel.Lock);
    // A slow load must not make the run deaf to an interruption while it waits.
    while (!channel.Changed.wait_for(lock, kWaitSlice, [&] { return !channel.Ready.empty() || channel.Done; })) {
        lock.unlock();
        CheckInterruption();
        lock.lock();
    }
    if (!channel.Ready.empty()) {
        frame = std::move(channel.Ready.front());
        channel.Ready.pop_front();
        // This wakes a worker waiting for room in the queue.
        channel.Changed.notify_all();
        return true;
    }
    // The failure comes only once Ready is empty, so the frames made before it are delivered
    // first.
    if (channel.Error) std::rethrow_exception(channel.Error);
    return false;
}

int TFramesAhead::ExpectedFrames() const {
    const std::lock_guard lock(m_Channel->Lock);
    return m_Channel->Expected;
}
