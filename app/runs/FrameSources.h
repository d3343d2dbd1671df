#pragma once
// What a listed entry gives the conversion: one picture, every frame of a video, or with all frames
// asked for, every frame of an animated GIF as a viewer shows it. Each frame is fitted to the run's
// frame size; the marks are drawn later, on the run's thread.

#include <memory>
#include <optional>
#include <string>

#include "platform/Bitmap.h"
#include "video/VideoClip.h"

// How entries that hold many frames are read.
struct SourceOptions {
    // The part of a video taken and the rate its frames come at.
    ClipOptions Clip;
    // Every frame of an animated GIF entry, composed as a viewer shows it, with its own delay;
    // without it a GIF gives its first frame, as any picture.
    bool AllFrames = false;
};

// The frame size an entry's picture gives the run when it comes first: a picture's own size, a
// video's frame size. The probe's failures for what is neither.
struct EntrySize {
    int Width = 0;
    int Height = 0;
};
EntrySize ProbeEntrySize(const std::string& path, const SourceOptions& options);

// One frame of an entry, fitted. DelayMs is the frame's own delay (videos, animations); none for a
// picture, which takes the entry's or the default delay.
struct SourceFrame {
    std::unique_ptr<TBitmap> Work;
    std::optional<int> DelayMs;
};

// The frames of one entry, in order.
class TFrameSource {
public:
    TFrameSource(std::string path, int frameWidth, int frameHeight, SourceOptions options);
    ~TFrameSource();
    TFrameSource(const TFrameSource&) = delete;
    TFrameSource& operator=(const TFrameSource&) = delete;

    // The next frame; false after the last. Failures of the picture, the video or the animation.
    bool Next(SourceFrame& frame);
    // How many frames the entry is expected to give (1 for a picture; as the video or the GIF says
    // otherwise), known once the first frame was asked for; for the progress only.
    int ExpectedFrames() const;

private:
    struct State;
    std::unique_ptr<State> m_State;
};

// The same frames made on a worker thread, a few ahead of the one taken: decoding overlaps the
// run's colour mapping, and a clip is never held whole. Failures reach Next in their place.
class TFramesAhead {
public:
    TFramesAhead(std::string path, int frameWidth, int frameHeight, SourceOptions options, size_t ahead = 2);
    // Stops the worker at its next frame and waits for it.
    ~TFramesAhead();
    TFramesAhead(const TFramesAhead&) = delete;
    TFramesAhead& operator=(const TFramesAhead&) = delete;

    bool Next(SourceFrame& frame);
    int ExpectedFrames() const;

private:
    struct Channel;
    std::shared_ptr<Channel> m_Channel;
};
