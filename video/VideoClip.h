#pragma once
// Video files as a sequence of GIF frames: decoded one at a time through FFmpeg's libraries (any
// container and codec they open; sound is ignored), each frame with the delay it stays on screen.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

// Failures of a video file; the message ends with the file's path.
class EVideoError : public Exception {
public:
    using Exception::Exception;
};

inline constexpr const char* kVideoOpenFailed = "视频打开失败!";
inline constexpr const char* kVideoWithoutPictures = "视频中没有画面!";
inline constexpr const char* kVideoCodecMissing = "不支持的视频编码!";
inline constexpr const char* kVideoDecodeFailed = "视频解码失败!";
inline constexpr const char* kVideoNothingInRange = "视频在指定的时间段内没有画面!";
inline constexpr const char* kVideoTooLarge = "视频画面太大!";

struct VideoInfo {
    int Width = 0;
    int Height = 0;
    double FramesPerSecond = 0;  // 0 when the file does not say
    double DurationSeconds = 0;  // 0 when the file does not say
    int64_t FrameCount = 0;      // as the file says, or estimated from the duration and the rate
};

// Which part of the clip becomes frames, and how often.
struct ClipOptions {
    double StartSeconds = 0;
    std::optional<double> EndSeconds;
    // Frames at this rate instead of the video's own; each frame shown at a slot is the one on
    // screen at that moment.
    std::optional<double> FramesPerSecond;
};

// Frames closer than this to the one before are merged into it: viewers slow shorter delays down.
inline constexpr double kShortestFrameSeconds = 0.020;

// What a file holds for FFmpeg: none when its libraries cannot open it as media at all or it is a
// picture's own container; the video's description when it is a video. EVideoError with the path
// for media they open that holds no pictures or whose codec they lack.
std::optional<VideoInfo> ProbeVideo(const std::string& path);
// Whether path holds a video stream FFmpeg can open (not a picture file).
bool IsVideoFile(const std::string& path);
// EVideoError with the path when the file cannot be opened or holds no video.
VideoInfo ReadVideoInfo(const std::string& path);

// The delay from one display time to the next in hundredths of a second. Times are rounded down
// on one clock that starts at origin, so that the delays add up to the clip's duration (30 frames
// a second give 3, 3, 4, 3, 3, 4, ...).
int DelayHundredths(double origin, double from, double to);

class TVideoClip {
public:
    // Opens the file; EVideoError when it cannot be read as a video.
    TVideoClip(const std::string& path, const ClipOptions& options);
    ~TVideoClip();
    TVideoClip(const TVideoClip&) = delete;
    TVideoClip& operator=(const TVideoClip&) = delete;

    const VideoInfo& Info() const;

    // The next frame of the clip in 24 bits at the video's size, with the delay it stays on screen;
    // false after the last one. EVideoError kVideoNothingInRange when the range holds no frame at
    // all, kVideoDecodeFailed when the data breaks off.
    bool Next(TBitmap& picture, int& delayHundredths);

private:
    struct State;
    std::unique_ptr<State> m_State;
};
