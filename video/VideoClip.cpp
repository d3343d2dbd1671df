#include "video/VideoClip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>

namespace {

// The same bound as for pictures: a frame larger than this is refused before it is converted.
constexpr int64_t kMaxVideoPixels = int64_t{1} << 28;

[[noreturn]] void Fail(const char* text, const std::string& path) { throw EVideoError(std::string(text) + path); }

// FFmpeg prints to standard error by default; its failures reach the user through ours.
void QuietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerCloser {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using FormatHandle = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecHandle = std::unique_ptr<AVCodecContext, CodecCloser>;
using FrameHandle = std::unique_ptr<AVFrame, FrameCloser>;
using PacketHandle = std::unique_ptr<AVPacket, PacketCloser>;
using ScalerHandle = std::unique_ptr<SwsContext, ScalerCloser>;

FrameHandle NewFrame() {
    FrameHandle frame(av_frame_alloc());
    if (!frame) throw EOutOfMemory();
    return frame;
}

// The container opened with its best video stream found; none when there is no such stream.
struct OpenedVideo {
    FormatHandle Format;
    int Stream = -1;
    const AVCodec* Codec = nullptr;
};

OpenedVideo OpenVideo(const std::string& path) {
    QuietLibraries();
    OpenedVideo video;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) Fail(kVideoOpenFailed, path);
    video.Format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0) Fail(kVideoOpenFailed, path);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream == AVERROR_DECODER_NOT_FOUND) Fail(kVideoCodecMissing, path);
    if (stream < 0) Fail(kVideoWithoutPictures, path);
    // A still picture's own container (PNG, JPEG, GIF, BMP, TIFF) is a picture, not a video.
    const AVStream* chosen = format->streams[stream];
    if ((chosen->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) Fail(kVideoWithoutPictures, path);
    video.Stream = stream;
    video.Codec = codec;
    return video;
}

double Seconds(int64_t value, AVRational base) { return static_cast<double>(value) * av_q2d(base); }

VideoInfo InfoOf(const OpenedVideo& video) {
    const AVStream& stream = *video.Format->streams[video.Stream];
    VideoInfo info;
    info.Width = stream.codecpar->width;
    info.Height = stream.codecpar->height;
    const AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    if (rate.num > 0 && rate.den > 0) info.FramesPerSecond = av_q2d(rate);
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
        info.DurationSeconds = Seconds(stream.duration, stream.time_base);
    else if (video.Format->duration != AV_NOPTS_VALUE && video.Format->duration > 0)
        info.DurationSeconds = static_cast<double>(video.Format->duration) / AV_TIME_BASE;
    info.FrameCount = stream.nb_frames > 0
                          ? stream.nb_frames
                          : static_cast<int64_t>(std::llround(info.DurationSeconds * info.FramesPerSecond));
    return info;
}

// Names that containers of pictures carry in FFmpeg: these files are pictures, read as pictures.
bool IsPictureDemuxer(const char* name) {
    static constexpr const char* kPictureDemuxers[] = {"image2", "png_pipe", "jpeg_pipe", "gif", "bmp_pipe",
                                                       "tiff_pipe", "ico", "webp_pipe"};
    for (const char* picture : kPictureDemuxers)
        if (std::string_view(name).starts_with(picture)) return true;
    return false;
}

}  // namespace

std::optional<VideoInfo> ProbeVideo(const std::string& path) {
    OpenedVideo video;
    try {
        video = OpenVideo(path);
    } catch (const EVideoError& failure) {
        if (std::string_view(failure.what()).starts_with(kVideoOpenFailed)) return std::nullopt;
        throw;
    }
    if (IsPictureDemuxer(video.Format->iformat->name)) return std::nullopt;
    return InfoOf(video);
}

bool IsVideoFile(const std::string& path) {
    try {
        return ProbeVideo(path).has_value();
    } catch (const EVideoError&) {
        return false;
    }
}

VideoInfo ReadVideoInfo(const std::string& path) { return InfoOf(OpenVideo(path)); }

int DelayHundredths(double origin, double from, double to) {
    // A hair over the exact value, so that 0.3 s after 0.0 s is 30 and not 29.999...
    const auto clock = [origin](double at) { return static_cast<int64_t>(std::floor((at - origin) * 100 + 1e-6)); };
    return static_cast<int>(std::clamp<int64_t>(clock(to) - clock(from), 0, 65535));
}

// The clip's decoding state. One decoded frame is held back: its delay is known only once the
// next frame shown (or the end) is.
struct TVideoClip::State {
    std::string Path;
    ClipOptions Options;
    OpenedVideo Video;
    CodecHandle Codec;
    VideoInfo Info;
    AVRational TimeBase{1, 1};
    double StreamStart = 0;
    PacketHandle Packet{av_packet_alloc()};
    FrameHandle Decoded = NewFrame();
    // The frame waiting for its delay, and when it goes on screen.
    FrameHandle Held = NewFrame();
    bool HasHeld = false;
    double HeldAt = 0;
    // The time the last decoded frame stops being shown, for the last frame's delay.
    double StreamEnd = 0;
    bool InputDone = false;
    bool DecoderDone = false;
    bool Finished = false;
    bool AnyShown = false;
    ScalerHandle Scaler;

    double Origin() const { return Options.StartSeconds; }

    // When a frame decoded at `at` goes on screen: its own time in the clip, or with a frame rate
    // asked for, the first slot at or after it.
    double DisplayTime(double at) const {
        const double start = Options.StartSeconds;
        if (!Options.FramesPerSecond) return std::max(at, start);
        const double fps = *Options.FramesPerSecond;
        const double slot = std::max(0.0, std::ceil((at - start) * fps - 1e-6));
        return start + slot / fps;
    }

    // The next decoded frame and its time in seconds from the stream's start; false at the end.
    bool Decode(double& at) {
        for (;;) {
            const int received = avcodec_receive_frame(Codec.get(), Decoded.get());
            if (received == 0) {
                int64_t stamp = Decoded->best_effort_timestamp;
                if (stamp == AV_NOPTS_VALUE) stamp = Decoded->pts;
                at = stamp == AV_NOPTS_VALUE ? StreamEnd : Seconds(stamp, TimeBase) - StreamStart;
                double duration = Seconds(Decoded->pkt_duration, TimeBase);
                if (duration <= 0) duration = Info.FramesPerSecond > 0 ? 1 / Info.FramesPerSecond : 0.1;
                StreamEnd = std::max(StreamEnd, at + duration);
                return true;
            }
            if (received == AVERROR_EOF) return false;
            if (received != AVERROR(EAGAIN)) Fail(kVideoDecodeFailed, Path);
            if (InputDone) {
                avcodec_send_packet(Codec.get(), nullptr);
                continue;
            }
            const int read = av_read_frame(Video.Format.get(), Packet.get());
            if (read == AVERROR_EOF) {
                InputDone = true;
                avcodec_send_packet(Codec.get(), nullptr);
                continue;
            }
            if (read < 0) Fail(kVideoDecodeFailed, Path);
            if (Packet->stream_index == Video.Stream && avcodec_send_packet(Codec.get(), Packet.get()) < 0 &&
                !InputDone) {
                av_packet_unref(Packet.get());
                Fail(kVideoDecodeFailed, Path);
            }
            av_packet_unref(Packet.get());
        }
    }

    void Convert(const AVFrame& frame, TBitmap& picture) {
        if (frame.width <= 0 || frame.height <= 0 ||
            static_cast<int64_t>(frame.width) * frame.height > kMaxVideoPixels)
            Fail(kVideoTooLarge, Path);
        Scaler.reset(sws_getCachedContext(Scaler.release(), frame.width, frame.height,
                                          static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
                                          AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!Scaler) Fail(kVideoDecodeFailed, Path);
        picture.SetSize(0, 0);
        picture.SetPixelFormat(TPixelFormat::Bit24);
        picture.SetSize(frame.width, frame.height);
        uint8_t* target[4] = {picture.ScanLine(0), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(picture.Stride()), 0, 0, 0};
        sws_scale(Scaler.get(), frame.data, frame.linesize, 0, frame.height, target, strides);
    }

    // Makes the incoming frame the held one.
    void Hold(double displayAt) {
        av_frame_unref(Held.get());
        av_frame_move_ref(Held.get(), Decoded.get());
        HasHeld = true;
        HeldAt = displayAt;
    }
};

TVideoClip::TVideoClip(const std::string& path, const ClipOptions& options) : m_State(std::make_unique<State>()) {
    State& s = *m_State;
    if (!s.Packet) throw EOutOfMemory();
    s.Path = path;
    s.Options = options;
    s.Video = OpenVideo(path);
    s.Info = InfoOf(s.Video);
    const AVStream& stream = *s.Video.Format->streams[s.Video.Stream];
    s.TimeBase = stream.time_base;
    s.StreamStart = stream.start_time != AV_NOPTS_VALUE ? Seconds(stream.start_time, stream.time_base) : 0;
    s.Codec.reset(avcodec_alloc_context3(s.Video.Codec));
    if (!s.Codec) throw EOutOfMemory();
    if (avcodec_parameters_to_context(s.Codec.get(), stream.codecpar) < 0) Fail(kVideoCodecMissing, path);
    s.Codec->thread_count = 0;
    if (avcodec_open2(s.Codec.get(), s.Video.Codec, nullptr) < 0) Fail(kVideoCodecMissing, path);
    if (options.StartSeconds > 0) {
        // To the key frame before the start; the frames up to the start are decoded and passed over.
        const auto target = static_cast<int64_t>((options.StartSeconds + s.StreamStart) / av_q2d(s.TimeBase));
        if (av_seek_frame(s.Video.Format.get(), s.Video.Stream, target, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(s.Codec.get());
    }
}

TVideoClip::~TVideoClip() = default;

const VideoInfo& TVideoClip::Info() const { return m_State->Info; }

bool TVideoClip::Next(TBitmap& picture, int& delayHundredths) {
    State& s = *m_State;
    if (s.Finished) return false;
    const std::optional<double> end = s.Options.EndSeconds;
    double at = 0;
    while (s.Decode(at)) {
        if (end && at >= *end) break;
        const double shownAt = s.DisplayTime(at);
        if (!s.HasHeld) {
            s.Hold(shownAt);
            continue;
        }
        // Frames before the start, frames that share a slot, and frames too close to the one
        // held: the later one is what is on screen, or the held one stays a little longer.
        if (at <= s.Options.StartSeconds || shownAt == s.HeldAt) {
            s.Hold(shownAt);
            continue;
        }
        if (!s.Options.FramesPerSecond && shownAt - s.HeldAt < kShortestFrameSeconds) continue;
        s.Convert(*s.Held, picture);
        delayHundredths = DelayHundredths(s.Origin(), s.HeldAt, shownAt);
        s.Hold(shownAt);
        s.AnyShown = true;
        return true;
    }
    s.Finished = true;
    const double until = end ? std::min(*end, s.StreamEnd) : s.StreamEnd;
    // The held frame goes on screen when the clip is over (a slot at its very end): it is not shown.
    if (!s.HasHeld || s.HeldAt >= until - 1e-9) {
        if (!s.AnyShown) Fail(kVideoNothingInRange, s.Path);
        return false;
    }
    s.Convert(*s.Held, picture);
    delayHundredths = std::max(DelayHundredths(s.Origin(), s.HeldAt, until), 2);
    s.AnyShown = true;
    return true;
}
