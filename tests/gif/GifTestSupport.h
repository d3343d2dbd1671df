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
