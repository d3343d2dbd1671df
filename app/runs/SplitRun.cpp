#include "app/runs/SplitRun.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gif/Compose.h"
#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/SafeFile.h"
#include "platform/Stream.h"
#include "toolkit/Export.h"
#include "toolkit/Extract.h"

namespace {

constexpr const char* kLogName = "log.txt";
// Composed screens up to this size are copied for a worker to save while the next is composed.
constexpr uint64_t kMostCopiedBytes = uint64_t{64} << 20;
// A frame without a delay of its own counts this when the document's speed is not above 0.
constexpr double kFallbackDelayMs = 1000;

const char* ExtensionOf(SplitFormat format) {
    switch (format) {
    case SplitFormat::Jpeg: return ".jpg";
    case SplitFormat::Png: return ".png";
    case SplitFormat::Bmp: break;
    }
    return ".bmp";
}

double FrameDelayMs(const TGIFSubImage& frame, const TGIFImage& document) {
    if (const TGIFGraphicControlExtension* control = frame.ControlExt(); control && control->DelayHundredths() > 0)
        return control->DelayHundredths() * 10.0;
    return document.SpeedPercent > 0 ? document.SpeedPercent : kFallbackDelayMs;
}

std::string ProgressText(int count, int index) {
    return "共" + std::to_string(count) + "个图片,正在处理第" + std::to_string(index) + "个,请少等...";
}

// A directory or a pipe would open and then read as nothing, or block; refuse it by name.
void RequireRegularFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw EFOpenError("Cannot open file \"" + path + "\". " +
                          std::strerror(std::filesystem::is_directory(status) ? EISDIR : EINVAL));
}

// The frame placed with its top-left corner at its own position on a white canvas of the first
// frame's size; what falls outside is cut off.
std::unique_ptr<TBitmap> PlaceOnCanvas(const TBitmap& picture, const TGIFSubImage& frame, int width, int height) {
    auto canvas = std::make_unique<TBitmap>(width, height, TPixelFormat::Bit24);
    canvas->Canvas().CopyBitmap(Bounds(frame.Left(), frame.Top(), picture.Width(), picture.Height()), picture,
                                TRect{0, 0, picture.Width(), picture.Height()}, TCopyMode::SrcCopy);
    return canvas;
}

// Codes and writes pictures, either at once on the caller's thread or on worker threads, each
// read row by row as it is written. With workers at most one picture a worker is handed over at a
// time, so that memory does not grow with the frames waiting; the first failure in frame order is
// the one reported, and frames queued after it are dropped.
class PictureSaver {
public:
    PictureSaver(SplitFormat format, bool whiteKey, int threads)
        : m_Format(format), m_WhiteKey(whiteKey && format == SplitFormat::Png) {
        if (threads <= 1) {
            m_Jpeg = MakeJpeg();
            return;
        }
        for (int i = 0; i < threads; ++i) m_Workers.emplace_back([this] { Work(); });
    }
    ~PictureSaver() { Stop(); }
    PictureSaver(const PictureSaver&) = delete;
    PictureSaver& operator=(const PictureSaver&) = delete;

    void Save(int index, std::unique_ptr<TPictureRows> picture, std::string path) {
        if (m_Workers.empty()) {
            SaveOne(*picture, path, m_Jpeg.get());
            return;
        }
        std::unique_lock lock = WaitForRoom();
        m_Queue.push_back(Job{index, std::move(picture), std::move(path)});
        ++m_InFlight;
        m_Ready.notify_one();
    }

    // Waits until a worker can take a picture, so that a picture made for it after this waits for
    // nothing; rethrows the earliest failure.
    std::unique_lock<std::mutex> WaitForRoom() {
        if (m_Workers.empty()) return {};
        std::unique_lock lock(m_Mutex);
        m_Room.wait(lock, [this] { return m_InFlight < m_Workers.size() || m_Failure; });
        if (m_Failure) {
            lock.unlock();
            Stop();
            std::rethrow_exception(m_Failure);
        }
        return lock;
    }

    // Saves a picture on the caller's thread, beside the workers' earlier ones; for pictures too
    // large to copy for a worker.
    void SaveHere(TPictureRows& picture, const std::string& path) {
        if (!m_Jpeg) m_Jpeg = MakeJpeg();
        SaveOne(picture, path, m_Jpeg.get());
    }

    // Waits for every queued picture; rethrows the earliest failure.
    void Finish() {
        Stop();
        if (m_Failure) std::rethrow_exception(m_Failure);
    }

private:
    struct Job {
        int Index;
        std::unique_ptr<TPictureRows> Picture;
        std::string Path;
    };

    // The JPEG object of a thread, only where JPEG is written.
    std::unique_ptr<TJpegEncoder> MakeJpeg() const {
        return m_Format == SplitFormat::Jpeg ? std::make_unique<TJpegEncoder>() : nullptr;
    }

    void SaveOne(TPictureRows& picture, const std::string& path, TJpegEncoder* jpeg) const {
        switch (m_Format) {
        case SplitFormat::Bmp: SaveAsBmp(picture, path); break;
        case SplitFormat::Jpeg: SaveAsJpeg(*jpeg, picture, path); break;
        case SplitFormat::Png: SaveAsPng(picture, path, m_WhiteKey, kWhite); break;
        }
    }

    void Work() {
        std::unique_ptr<TJpegEncoder> jpeg;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_Mutex);
                m_Ready.wait(lock, [this] { return !m_Queue.empty() || m_Closing; });
                if (m_Queue.empty()) return;
                job = std::move(m_Queue.front());
                m_Queue.pop_front();
            }
            bool skip = false;
            {
                std::lock_guard lock(m_Mutex);
                skip = m_Failure && job.Index > m_FailedIndex;
            }
            std::exception_ptr failure;
            if (!skip) {
                try {
                    if (!jpeg) jpeg = MakeJpeg();
                    SaveOne(*job.Picture, job.Path, jpeg.get());
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            // The picture goes before its place is given to the next one.
            job.Picture.reset();
            std::lock_guard lock(m_Mutex);
            if (failure && (!m_Failure || job.Index < m_FailedIndex)) {
                m_Failure = failure;
                m_FailedIndex = job.Index;
            }
            --m_InFlight;
            m_Room.notify_all();
        }
    }

    void Stop() {
        {
            std::lock_guard lock(m_Mutex);
            m_Closing = true;
        }
        m_Ready.notify_all();
        for (std::thread& worker : m_Workers)
            if (worker.joinable()) worker.join();
    }

    SplitFormat m_Format;
    bool m_WhiteKey;
    std::unique_ptr<TJpegEncoder> m_Jpeg;
    std::vector<std::thread> m_Workers;
    std::mutex m_Mutex;
    std::condition_variable m_Ready;
    std::condition_variable m_Room;
    std::deque<Job> m_Queue;
    size_t m_InFlight = 0;  // queued or being saved
    bool m_Closing = false;
    std::exception_ptr m_Failure;
    int m_FailedIndex = 0;
};

// UTF-8 text in the GBK code page; characters GBK lacks become "?".
std::string ToGbk(const std::string& text) {
    struct Converter {
        iconv_t Handle = iconv_open("GBK//TRANSLIT", "UTF-8");
        ~Converter() {
            if (Handle != reinterpret_cast<iconv_t>(-1)) iconv_close(Handle);
        }
    } converter;
    if (converter.Handle == reinterpret_cast<iconv_t>(-1))
        throw Exception("Cannot convert text to GBK: " + std::string(std::strerror(errno)));
    std::string input = text;
    std::string output(text.size() * 2 + 16, '\0');
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    while (inLeft > 0) {
        if (iconv(converter.Handle, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) continue;
        if (errno != EILSEQ && errno != EINVAL) throw Exception("Cannot convert text to GBK: " + std::string(std::strerror(errno)));
        // Not UTF-8 here: one byte becomes "?".
        ++in;
        --inLeft;
        *out++ = '?';
        --outLeft;
    }
    output.resize(output.size() - outLeft);
    return output;
}

void WriteLog(const std::string& path, const std::string& line) {
    const std::string bytes = ToGbk(line + "\r\n");
    WriteFileSafely(path, bytes.data(), bytes.size());
}

}  // namespace

namespace {

// Every composed frame is a whole screen: a small file of many frames on a huge screen would write
// far more than any disk holds, and take hours doing it. Refused at once, with what it would write.
constexpr uint64_t kMostComposedBytes = uint64_t{32} << 30;

void CheckComposedOutput(const TGIFImage& document, int count) {
    int width = 0, height = 0;
    ComposedScreenSize(document, width, height);
    const uint64_t bytes = uint64_t{3} * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                           static_cast<uint64_t>(std::max(count, 0));
    if (bytes <= kMostComposedBytes) return;
    char text[160];
    std::snprintf(text, sizeof text, "完整画面太大!%d张%d*%d的图片约有%.0fGB", count, width, height,
                  static_cast<double>(bytes) / (1 << 30));
    throw EInvalidGraphicOperation(text);
}

}  // namespace

std::string PrepareOutputFolder(const std::string& typed) {
    std::string folder = typed;
    for (char& c : folder)
        if (c == '\\') c = '/';
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        const size_t first = folder.find_first_not_of(" \t");
        const size_t last = folder.find_last_not_of(" \t");
        folder = first == std::string::npos ? std::string() : folder.substr(first, last - first + 1);
    }
    if (folder.empty()) throw EInvalidGraphicOperation("输出目录不能为空!");
    const std::filesystem::path path(folder);
    if (!std::filesystem::exists(path, error)) {
        if (!std::filesystem::create_directories(path, error) && !std::filesystem::is_directory(path, error))
            throw EInvalidGraphicOperation("无法创建输出目录!" + folder);
    } else if (!std::filesystem::is_directory(path, error)) {
        throw EInvalidGraphicOperation("输出目录不是文件夹!" + folder);
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) throw EInvalidGraphicOperation("输出目录不可写入!" + folder);
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string FileBaseName(const std::string& path) {
    std::string name = path;
    for (char& c : name)
        if (c == '\\') c = '/';
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    size_t first = 0, last = name.size();
    while (first < last && blank(name[first])) ++first;
    while (last > first && blank(name[last - 1])) --last;
    name = name.substr(first, last - first);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return name;
}

std::string FrameNumberText(int index, int count) {
    const size_t digits = std::to_string(count).size();
    const std::string text = std::string(digits, '0') + std::to_string(index);
    return text.substr(text.size() - digits);
}

std::string UserDecimalSeparator() {
    const locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!user) return ".";
    std::string separator = nl_langinfo_l(RADIXCHAR, user);
    freelocale(user);
    return separator.empty() ? "." : separator;
}

SplitResult SplitGif(const SplitOptions& options, const SplitHooks& hooks) {
    const std::string base = FileBaseName(options.GifPath);
    TGIFImage document;  // no warning handler: the reader's warnings are dropped
    RequireRegularFile(options.GifPath);
    document.LoadFromFile(options.GifPath);

    const int count = document.Frames().ItemCount();
    const bool placed = !options.Composed && !options.AsStored && count > 0;
    const int canvasWidth = placed ? document.Frames().ItemAt(0)->Width() : 0;
    const int canvasHeight = placed ? document.Frames().ItemAt(0)->Height() : 0;
    const std::string prefix = options.Folder + base + "_";
    const char* extension = ExtensionOf(options.Format);
    std::unique_ptr<TFrameComposer> composer;
    if (options.Composed) {
        CheckComposedOutput(document, count);
        composer = std::make_unique<TFrameComposer>(document);
    }
    PictureSaver saver(options.Format, options.WhiteTransparent, options.EncodeThreads);
    double delaySumMs = 0;
    try {
        for (int i = 1; i <= count; ++i) {
            TGIFSubImage& frame = *document.Frames().ItemAt(i - 1);
            delaySumMs += FrameDelayMs(frame, document);
            if (hooks.ShowStatus) hooks.ShowStatus(ProgressText(count, i));
            if (hooks.Progress) hooks.Progress(i - 1, count);
            if (hooks.ProcessMessages) hooks.ProcessMessages();

            const std::string path = prefix + FrameNumberText(i, count) + extension;
            if (composer) {
                const TBitmap& screen = composer->ComposeNext();
                if (uint64_t{3} * static_cast<uint64_t>(screen.Width()) * static_cast<uint64_t>(screen.Height()) >
                    kMostCopiedBytes) {
                    // A second screen would cost more than the wait: it is saved as it stands.
                    TBitmapRows rows(screen);
                    saver.SaveHere(rows, path);
                    continue;
                }
                // The copy is made once a worker can take it: no more screens wait than workers.
                saver.WaitForRoom();
                auto picture = std::make_unique<TBitmap>();
                picture->Assign(screen);
                saver.Save(i, std::make_unique<TBitmapRows>(std::move(picture)), path);
                continue;
            }
            if (PlainColours(document, frame)) {
                // The colours are read from the frame's indices as the rows are written.
                saver.Save(i, placed && i > 1 ? std::make_unique<TFrameRows>(frame, canvasWidth, canvasHeight)
                                              : std::make_unique<TFrameRows>(frame),
                           path);
                continue;
            }
            auto picture = std::make_unique<TBitmap>();
            ExtractFrame(document, i - 1, *picture);
            // Every rendered frame is used once; keeping them all would double the run's memory.
            frame.DropCachedBitmap();
            if (placed && i > 1) picture = PlaceOnCanvas(*picture, frame, canvasWidth, canvasHeight);
            saver.Save(i, std::make_unique<TBitmapRows>(std::move(picture)), path);
        }
    } catch (...) {
        // A worker's failure belongs to an earlier frame than this one, so it is the one to report.
        saver.Finish();
        throw;
    }
    saver.Finish();
    if (hooks.BeforeLog) hooks.BeforeLog();
    if (hooks.Progress) hooks.Progress(count, count);

    SplitResult result;
    result.FrameCount = count;
    // No frames: nothing to average, reported as 0.
    result.AverageDelayMs = count > 0 ? delaySumMs / count : 0;
    const std::string separator = options.DecimalSeparator.empty() ? UserDecimalSeparator() : options.DecimalSeparator;
    result.Summary = "共" + std::to_string(count) + "个图片" + " 帧速率:" +
                     FormatGeneral15(result.AverageDelayMs, separator) + "毫秒";
    result.StatusText = "分解完毕," + result.Summary;

    if (hooks.ShowCompletion) hooks.ShowCompletion(kSplitDoneText, kSplitDoneCaption);
    if (hooks.ShowStatus) hooks.ShowStatus(result.StatusText);
    WriteLog(options.Folder + kLogName, result.Summary);
    return result;
}

std::optional<SplitResult> RunSplitCommand(const SplitOptions& options, const SplitHooks& hooks) {
    if (options.GifPath.empty() || options.Folder.empty()) return std::nullopt;
    return SplitGif(options, hooks);
}
