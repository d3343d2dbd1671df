#pragma once
// Helpers the GIF tests share: byte strings, documents written to memory, failure texts and
// progress reports.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The document as SaveToStream writes it.
inline Bytes Written(const TGIFImage& document) {
    TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

// A frame's indices, rows top first, read row by row as the split and the renderers read them;
// empty for a frame without pixels.
inline Bytes FrameIndices(const TGIFSubImage& frame) {
    Bytes all;
    if (frame.PixelBytes() == 0) return all;
    Bytes scratch(static_cast<size_t>(frame.Width()));
    for (int y = 0; y < frame.Height(); ++y) {
        const uint8_t* row = frame.ReadRow(y, scratch.data());
        all.insert(all.end(), row, row + frame.Width());
    }
    return all;
}

// The text of the failure the action throws, or "" when it returns.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// One OnProgress call, without its sender and rectangle.
struct ProgressEvent {
    TProgressStage Stage;
    int Percent;
    bool Redraw;
    std::string Message;
    friend bool operator==(const ProgressEvent&, const ProgressEvent&) = default;
};

}  // namespace test_support
