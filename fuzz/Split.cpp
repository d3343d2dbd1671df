// Arbitrary bytes as the GIF of a split into PNG pictures on the canvas, then composed, into a
// folder of this process: the run may fail, it must never crash, and what it leaves is whole.

#include <cstdint>
#include <filesystem>

#include "FuzzFile.h"
#include "app/runs/SplitRun.h"
#include "gif/Extensions.h"
#include "platform/Stream.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return fuzz_file::Initialize(argc, argv); }

// Whether the document declares a screen or a frame of millions of pixels, which the sanitizers
// would fill and render at a crawl; the size limits themselves are covered by the tests.
bool DeclaresAHugePicture(const uint8_t* data, size_t size) {
    constexpr int64_t kLargest = int64_t{1} << 20;
    if (size >= 10 && int64_t{data[6] | (data[7] << 8)} * (data[8] | (data[9] << 8)) > kLargest) return true;
    // The frames as the reader takes them.
    TMemoryStream stream;
    stream.Write(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    TGIFImage document;
    document.WarningHandler = [](TObject&, int, const std::string&) {};
    try {
        document.LoadFromStream(stream);
    } catch (const std::exception&) {
    }
    for (int i = 0; i < document.Frames().ItemCount(); ++i) {
        const TGIFSubImage& frame = *document.Frames().ItemAt(i);
        if (int64_t{frame.Width()} * frame.Height() > kLargest) return true;
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (DeclaresAHugePicture(data, size)) return -1;
    const std::string gif = fuzz_file::Write(data, size, "input.gif");
    const std::filesystem::path out = fuzz_file::Folder() / "out";
    for (const bool composed : {false, true}) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        SplitOptions options;
        options.GifPath = gif;
        options.Folder = out.string() + "/";
        options.Format = SplitFormat::Png;
        options.AsStored = false;
        options.Composed = composed;
        options.DecimalSeparator = ".";
        try {
            SplitGif(options, {});
        } catch (const Exception&) {
        }
    }
    return 0;
}
