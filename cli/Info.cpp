/*
 * Runs the `info` command: it parses the options, then sends the one operand either to the video
 * probe or to the GIF reader, and writes a text or JSON report. Warnings raised while loading are
 * gathered through the document's handler. A GIF that fails part way is still reported as far as
 * it was read; the failure text is added to the JSON, also written to err, and the exit status is
 * 1. Only the JSON report carries each frame's index hash, and every string in it passes through
 * JsonString.
 */
#include "cli/Info.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <fstream>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "cli/Options.h"
#include "gif/Extensions.h"
#include "platform/MappedFile.h"
#include "video/VideoClip.h"
#include "platform/Exceptions.h"

namespace {

constexpr const char* kInfoUsage = "Usage: pictamber-cli info [--json] GIF|VIDEO\n";
constexpr const char* kInfoAbout =
    "\n"
    "Shows the logical screen, the frames and the warnings of a GIF file, as text or as JSON; a file\n"
    "that fails part way is shown as far as it was read, with the failure. For a video file: its\n"
    "size, frame rate, duration and frame count.\n"
    "\n";
constexpr const char* kInfoNotes = "\nExit status: 0 loaded, 1 the file could not be read, 2 usage error.\n";

// The same table drives both ParseOptions and OptionsHelp, so the help text lists exactly the
// options that are accepted.
constexpr OptionSpec kInfoTable[] = {
    {"--json", "", "the report as one JSON object"},
    {kHelpOption, "", "show this text", "-h"},
};

// One frame as the report shows it.
struct FrameInfo {
    int Left, Top, Width, Height;
    bool Interlaced;
    int LocalColors;
    int Delay;
    int Disposal;
    int TransparentIndex;  // -1: none
    std::string IndexHash;
};

// The hash costs a pass over every pixel: only the JSON report shows it.
FrameInfo Describe(const TGIFSubImage& frame, bool withHash) {
    // A frame with no graphic control extension reports delay 0, disposal 0 and no transparent
    // index. A transparent index is shown only when the frame has the transparency flag and a
    // control extension.
    const TGIFGraphicControlExtension* control = frame.ControlExt();
    return {frame.Left(),
            frame.Top(),
            frame.Width(),
            frame.Height(),
            frame.InterlaceFlag(),
            frame.LocalMap().EntryCount(),
            control ? control->DelayHundredths() : 0,
            control ? static_cast<int>(control->DisposalMethod()) : 0,
            frame.HasTransparency() && control ? control->TransparentIndex() : -1,
            withHash ? IndexHash(frame) : std::string()};
}

void WriteText(std::ostream& out, const TGIFImage& document, const std::vector<std::string>& warnings) {
    out << "screen: " << document.Width() << " x " << document.Height() << ", "
        << document.HeaderPart().GlobalMap().EntryCount() << " global colors\n";
    // Every frame line comes first, then the warnings, with the frame count last.
    const int count = document.Frames().ItemCount();
    for (int i = 0; i < count; ++i) {
        const FrameInfo f = Describe(*document.Frames().ItemAt(i), false);
        out << "frame " << i << ": left " << f.Left << ", top " << f.Top << ", width " << f.Width << ", height "
            << f.Height << ", interlaced " << (f.Interlaced ? "yes" : "no") << ", local colors " << f.LocalColors
            << ", delay " << f.Delay << ", disposal " << f.Disposal << ", transparent ";
        if (f.TransparentIndex >= 0) {
            out << f.TransparentIndex << "\n";
        } else {
            out << "-\n";
        }
    }
    for (const std::string& warning : warnings) out << "warning: " << warning << "\n";
    out << "frames: " << count << "\n";
}

void WriteJson(std::ostream& out, const TGIFImage& document, const std::vector<std::string>& warnings,
               const std::string* error) {
    out << "{\n  \"screen\": {\"width\": " << document.Width() << ", \"height\": " << document.Height()
        << ", \"globalColors\": " << document.HeaderPart().GlobalMap().EntryCount() << "},\n  \"frames\": [";
    // The frames are JSON items: each goes on its own line, with a comma before all but the first.
    // With no frames the output is "\"frames\": [],".
    const int count = document.Frames().ItemCount();
    for (int i = 0; i < count; ++i) {
        const FrameInfo f = Describe(*document.Frames().ItemAt(i), true);
        out << (i == 0 ? "\n    " : ",\n    ") << "{\"left\": " << f.Left << ", \"top\": " << f.Top
            << ", \"width\": " << f.Width << ", \"height\": " << f.Height
            << ", \"interlaced\": " << (f.Interlaced ? "true" : "false") << ", \"localColors\": " << f.LocalColors
            << ", \"delay\": " << f.Delay << ", \"disposal\": " << f.Disposal << ", \"transparentIndex\": ";
        if (f.TransparentIndex >= 0) {
            out << f.TransparentIndex;
        } else {
            out << "null";
        }
        out << ", \"indexHash\": \"" << f.IndexHash << "\"}";
    }
    out << (count > 0 ? "\n  ],\n" : "],\n") << "  \"warnings\": [";
    for (size_t i = 0; i < warnings.size(); ++i) out << (i == 0 ? "" : ", ") << JsonString(warnings[i]);
    out << "]";
    // The "error" key is present only when loading failed part way.
    if (error) out << ",\n  \"error\": " << JsonString(*error);
    out << "\n}\n";
}

// The length of the well-formed UTF-8 sequence at text[at], or 0.
size_t Utf8Length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4
    // would give values beyond U+10FFFF, so both fall to the final branch and return 0.
    const uint8_t lead = byte(at);
    size_t length = 0;
    uint32_t low = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        low = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (at + length > text.size()) return 0;
    // 0x7F >> length keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. Example: "é" is C3 A9, giving 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is
    // at least 0x80, so the length is 2.
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    if (code < low || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

}  // namespace

namespace {

constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

// One FNV-1a step per byte, xor then multiply. The hash is passed by reference so that successive
// calls chain into a single hash.
void HashBytes(uint64_t& hash, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= kFnvPrime;
    }
}

}  // namespace

// The hash covers the palette indices only. A frame with no pixel bytes keeps the starting value
// unchanged and still yields 16 hex digits.
std::string IndexHash(const TGIFSubImage& frame) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    if (frame.PixelBytes() != 0) {
        const TFrameIndices pixels = frame.Indices();
        // ReadRow fills or points into the width-byte scratch buffer for row y, so the full image
        // is never copied at once.
        if (pixels.HeldCount() >= pixels.PixelCount()) {
            // Row by row, top first.
            const auto width = static_cast<size_t>(frame.Width());
            std::vector<uint8_t> scratch(width);
            for (int y = 0; y < frame.Height(); ++y) HashBytes(hash, pixels.ReadRow(y, scratch.data()), width);
        } else {
            // A frame its data did not fill: what it holds, then its fill and how many pixels take
            // it, so that time follows the data and not the size the frame declares.
            HashBytes(hash, pixels.HeldPixels(), pixels.HeldCount());
            // The missing pixel count is hashed as four bytes, low byte first. Two frames that
            // hold the same bytes but are short by different amounts therefore hash differently.
            const uint32_t missing = pixels.PixelCount() - pixels.HeldCount();
            const uint8_t tail[5] = {pixels.Fill(), static_cast<uint8_t>(missing), static_cast<uint8_t>(missing >> 8),
                                     static_cast<uint8_t>(missing >> 16), static_cast<uint8_t>(missing >> 24)};
            HashBytes(hash, tail, sizeof tail);
        }
    }
    // 16 hex digits plus the terminator. %016llx pads with zeros, so the result always has 16
    // characters.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c >= 0x80) {
            const size_t length = Utf8Length(text, i);
            if (length == 0) {
                json += "\\ufffd";
                ++i;
            } else {
                json.append(text, i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\b': json += "\\b"; break;
        case '\f': json += "\\f"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[7];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                json += escaped;
            } else {
                json += static_cast<char>(c);
            }
        }
        ++i;
    }
    return json + "\"";
}

namespace {

// A file that is no GIF but a video: what the video says of itself; none for anything else, which
// the GIF reader then reports on. EFOpenError for what is not a regular file.
std::optional<VideoInfo> VideoInfoOf(const std::string& path) {
    // This throws before anything is read, which is why RunInfo stops with exit 1 instead of
    // producing a report.
    RequireRegularFile(path);
    char signature[3] = {};
    // A file shorter than three bytes leaves the zeros in place, so it is not taken as a GIF and
    // goes to ProbeVideo.
    std::ifstream(path, std::ios::binary).read(signature, sizeof signature);
    if (std::string_view(signature, 3) == "GIF") return std::nullopt;
    try {
        // If the probe rejects the file, std::nullopt hands it to the GIF reader, whose error
        // describes the file.
        return ProbeVideo(path);
    } catch (const EVideoError&) {
        return std::nullopt;
    }
}

void WriteVideo(std::ostream& out, const VideoInfo& video, bool json) {
    char rate[32], duration[32];
    // %.6g drops trailing zeros, so 25.0 prints as 25. The duration always has three decimals, so
    // 12.5 prints as 12.500.
    std::snprintf(rate, sizeof rate, "%.6g", video.FramesPerSecond);
    std::snprintf(duration, sizeof duration, "%.3f", video.DurationSeconds);
    if (json) {
        out << "{\n  \"video\": {\"width\": " << video.Width << ", \"height\": " << video.Height
            << ", \"framesPerSecond\": " << rate << ", \"durationSeconds\": " << duration
            << ", \"frames\": " << video.FrameCount << "}\n}\n";
        return;
    }
    out << "video: " << video.Width << " x " << video.Height << "\n"
        << "frame rate: " << rate << " frames a second\n"
        << "duration: " << duration << " s\n"
        << "frames: " << video.FrameCount << "\n";
}

}  // namespace

int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    bool json = false;
    std::vector<std::string> operands;
    try {
        // The arguments are handled in order. --help returns at once, whatever operands or options
        // come around it.
        for (const ParsedArgument& arg : ParseOptions(kInfoTable, args, true)) {
            if (!arg.Option) {
                operands.push_back(arg.Value);
            } else if (arg.Is(kHelpOption)) {
                out << kInfoUsage << kInfoAbout << OptionsHelp(kInfoTable) << kInfoNotes;
                return kExitLoaded;
            } else {
                json = true;
            }
        }
        // A single empty operand counts as no file at all.
        if (operands.empty() || (operands.size() == 1 && operands[0].empty())) throw UsageError{"no GIF file"};
        if (operands.size() > 1) throw UsageError{"one GIF file only, not also '" + operands[1] + "'"};
    } catch (const UsageError& usage) {
        err << "pictamber-cli info: " << usage.Text << "\n" << kInfoUsage
            << "Run 'pictamber-cli info --help' for the options.\n";
        return kExitUsage;
    }
    const std::string& path = operands[0];
    try {
        // A file that is not regular ends here with exit 1. Any other non-GIF file the probe
        // accepts is reported as a video, even with --json.
        if (std::optional<VideoInfo> video = VideoInfoOf(path)) {
            WriteVideo(out, *video, json);
            return kExitLoaded;
        }
    } catch (const Exception& e) {
        err << e.what() << "\n";
        return kExitFailed;
    }

    TGIFImage document;
    std::vector<std::string> warnings;
    // Warnings are kept in the order they arrive and are printed after the frames.
    document.WarningHandler = [&warnings](TObject&, int, const std::string& text) { warnings.push_back(text); };
    std::string error;
    bool failed = false;
    try {
        // A failure past the opening leaves the frames read so far in the document, and those are
        // then reported.
        document.LoadFromFile(path);
    } catch (const EFOpenError& e) {
        // Nothing was read: there is nothing to report.
        err << e.what() << "\n";
        return kExitFailed;
    } catch (const Exception& e) {
        error = e.what();
        failed = true;
    } catch (const std::bad_alloc&) {
        // Running out of memory on a large file is reported with EOutOfMemory's text, the same way
        // as other load failures.
        error = EOutOfMemory().what();
        failed = true;
    }

    if (json) {
        WriteJson(out, document, warnings, failed ? &error : nullptr);
    } else {
        WriteText(out, document, warnings);
    }
    // The report is flushed before the error text, so it comes out first when both streams share
    // one terminal.
    out.flush();
    if (failed) {
        err << error << "\n";
        return kExitFailed;
    }
    return kExitLoaded;
}
