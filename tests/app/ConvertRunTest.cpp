// The conversion run end to end: pictures of several kinds and shapes written here, converted, and
// the GIF read back by giflib; the frame size rule; failures that must leave no file behind.

#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/runs/ConvertRun.h"
#include "gif/GiflibCompose.h"
#include "gif/GiflibOracle.h"
#include "metafile/MetafileBuilder.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Interruption.h"
#include "platform/Palette.h"
#include "support/FileSizeLimit.h"
#include "toolkit/PictureFiles.h"
#include "video/ClipFiles.h"

namespace {

using giflib_oracle::Slurp;
using giflib_oracle::Slurped;
using test_files::TempDir;

using ColourOf = std::function<TColor(int x, int y)>;

// The palette every frame's table is checked against; HalftoneIndex gives the entry a colour maps
// to, which is the index an undithered halftone pixel of that colour must hold in the converted
// raster.
const TPalette& Halftone() { return HalftonePalette(); }
int HalftoneIndex(TColor colour) { return Halftone().NearestIndex(colour); }
// Used throughout to tell white padding and background pixels apart from picture pixels in a
// raster.
const int kWhiteIndex = HalftoneIndex(kWhite);

constexpr TColor kRed = MakeColor(255, 0, 0);
constexpr TColor kBlue = MakeColor(0, 0, 255);
constexpr TColor kGray = MakeColor(128, 128, 128);

// A photograph-like gradient, so that neighbouring pixels map to different palette entries.
TColor Gradient(int x, int y) { return MakeColor(x * 6, y * 8, 200 - x * 3); }

// Asks colourOf for each pixel, row by row, and builds an RGB888 picture that Qt can then save in
// whatever format a test names.
QImage MakeImage(int width, int height, const ColourOf& colourOf) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const TColor c = colourOf(x, y);
            image.setPixel(x, y, qRgb(RedOf(c), GreenOf(c), BlueOf(c)));
        }
    return image;
}

// The signature and an IHDR chunk announcing width x height, nothing more: enough for the probe.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height) {
    // Width, then height, follow these sixteen fixed bytes, each as four bytes with the most
    // significant byte first: 20000 gives 0, 0, 0x4E, 0x20.
    std::vector<uint8_t> bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const uint32_t side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(side >> shift));
    // Nine more bytes complete the header chunk and nothing follows, so a file built from this can
    // be probed for its size but holds no picture.
    bytes.insert(bytes.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
    return bytes;
}

// The graphic control values of one frame. The defaults (no key, unspecified disposal) are what an
// opaque frame must carry, so {100} alone describes an opaque frame with a delay of 100.
struct FrameControl {
    int delay = 0;
    int transparentIndex = NO_TRANSPARENT_COLOR;
    int disposal = DISPOSAL_UNSPECIFIED;
    friend bool operator==(const FrameControl&, const FrameControl&) = default;
};

// Lets gtest print a mismatched FrameControl as its three values rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const FrameControl& c) {
    return out << "{delay " << c.delay << ", transparent " << c.transparentIndex << ", disposal " << c.disposal << "}";
}

// Reads the frame's graphic control extension through giflib. A frame without one yields {-1, -1,
// -1}, which no expected value here equals, so the comparison fails visibly instead of passing on
// defaults.
FrameControl ControlOf(const Slurped& gif, int frame) {
    GraphicsControlBlock block{};
    if (DGifSavedExtensionToGCB(gif.gif.get(), frame, &block) != GIF_OK) return {-1, -1, -1};
    return {block.DelayTime, block.TransparentColor, block.DisposalMode};
}

// Matches the looping application extension: an 11-byte identifier block, then a three-byte data
// block whose first byte is 1 and whose two-byte count is 0.
bool IsLoopExtension(const ExtensionBlock* blocks, int count) {
    return count >= 2 && blocks[0].Function == APPLICATION_EXT_FUNC_CODE && blocks[0].ByteCount == 11 &&
           std::string(reinterpret_cast<const char*>(blocks[0].Bytes), 11) == "NETSCAPE2.0" &&
           blocks[1].Function == CONTINUE_EXT_FUNC_CODE && blocks[1].ByteCount == 3 && blocks[1].Bytes[0] == 1 &&
           blocks[1].Bytes[1] == 0 && blocks[1].Bytes[2] == 0;
}

// What every file of the run shares: screen and frames at the target size, flags 0x77 without a
// global table, the halftone table on every frame, the looping extension (count 0) on frame 0 only,
// then one graphic control extension per frame.
void ExpectAnimation(const std::vector<uint8_t>& bytes, const Slurped& gif, int frames, int width, int height) {
    // Stops the helper at once if giflib could not read the file, since every later check
    // dereferences it.
    ASSERT_TRUE(gif) << "giflib error " << gif.error;
    EXPECT_EQ(gif->SWidth, width);
    EXPECT_EQ(gif->SHeight, height);
    // Byte 10 is the packed field of the logical screen descriptor, after the six-byte signature
    // and the two two-byte screen sides. The size check keeps that index in range.
    ASSERT_GT(bytes.size(), 10u);
    EXPECT_EQ(bytes[10], 0x77);
    EXPECT_EQ(gif->SColorMap, nullptr);
    ASSERT_EQ(gif->ImageCount, frames);
    // Each local table must equal the halftone palette entry for entry. The fourth field is zeroed
    // on both sides so that only the colours are compared.
    const auto entries = Halftone().Entries();
    for (int i = 0; i < frames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const SavedImage& image = gif->SavedImages[i];
        EXPECT_EQ(image.ImageDesc.Left, 0);
        EXPECT_EQ(image.ImageDesc.Top, 0);
        EXPECT_EQ(image.ImageDesc.Width, width);
        EXPECT_EQ(image.ImageDesc.Height, height);
        ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
        ASSERT_EQ(image.ImageDesc.ColorMap->ColorCount, 256);
        for (int c = 0; c < 256; ++c) {
            const GifColorType& colour = image.ImageDesc.ColorMap->Colors[c];
            ASSERT_EQ((TPaletteEntry{colour.Red, colour.Green, colour.Blue, 0}),
                      (TPaletteEntry{entries[c].Red, entries[c].Green, entries[c].Blue, 0}))
                << "entry " << c;
        }
        // On frame 0 the looping extension takes two blocks, so the graphic control extension sits
        // at index 2 there and at index 0 on later frames. The exact count also proves that
        // nothing else is attached.
        const int loopBlocks = i == 0 ? 2 : 0;
        ASSERT_EQ(image.ExtensionBlockCount, loopBlocks + 1);
        if (i == 0) {
            EXPECT_TRUE(IsLoopExtension(image.ExtensionBlocks, image.ExtensionBlockCount));
        }
        EXPECT_EQ(image.ExtensionBlocks[loopBlocks].Function, GRAPHICS_EXT_FUNC_CODE);
    }
}

// Each test gets its own temporary folder, an options object the run reads through the hooks, and
// recorders for the status texts and progress pairs the run reports.
class ConvertRunTest : public testing::Test {
protected:
    std::string File(const std::string& name) const { return dir.File(name); }
    // Every test converts into this one path unless it passes another output to FailureOf.
    std::string Out() const { return File("out.gif"); }

    // Returns the path, so entries can be built inline with ",delay" appended.
    std::string WriteQt(const std::string& name, int width, int height, const ColourOf& colourOf, const char* format) {
        test_files::WriteWithQt(MakeImage(width, height, colourOf), File(name), format);
        return File(name);
    }
    std::string WritePng(const std::string& name, int width, int height, const ColourOf& colourOf) {
        return WriteQt(name, width, height, colourOf, "png");
    }

    // The hooks capture this. The options are returned by value at each call, so a change made
    // inside onMessages reaches every later read. Statuses and progress are recorded in order, and
    // the message hook passes the number of statuses so far, so a test can act at a chosen status.
    // The last member is left default.
    ConvertHooks Hooks() {
        return {[this] { return options; }, [this](const std::string& text) { statuses.push_back(text); },
                [this] {
                    if (onMessages) onMessages(static_cast<int>(statuses.size()));
                },
                [this](int done, int total) { progress.emplace_back(done, total); }, {}};
    }

    // Uses the three-argument ConvertList, so the colour options are the run's defaults.
    void Convert(const std::vector<FrameEntry>& entries) { ConvertList(entries, Out(), Hooks()); }

    // The failure's text, or "no failure".
    std::string FailureOf(const std::vector<FrameEntry>& entries, const std::string& output) {
        try {
            ConvertList(entries, output, Hooks());
        } catch (const Exception& e) {
            return e.what();
        }
        return "no failure";
    }
    std::string FailureOf(const std::vector<FrameEntry>& entries) { return FailureOf(entries, Out()); }

    // Lists every path under the temporary folder, recursively. Comparing listings taken before
    // and after a run proves that it left no temporary or partial file.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
            names.insert(entry.path().string());
        return names;
    }

    Slurped ReadGif() {
        // The raw bytes are kept in the fixture so that ExpectAnimation can inspect the header
        // byte after the file is parsed.
        bytes = test_files::ReadBytes(Out());
        return Slurp(bytes);
    }

    TempDir dir;
    // Read by the run through the hooks, so a test may change it before the run or during one.
    FrameOptions options;
    std::vector<std::string> statuses;
    std::vector<std::pair<int, int>> progress;
    // Runs where pending messages would, with the number of progress texts shown so far.
    std::function<void(int)> onMessages;
    std::vector<uint8_t> bytes;
};

TEST_F(ConvertRunTest, PicturesOfSeveralKindsAndShapesBecomeOneFrameEach) {
    TBitmap bmp;
    // Mirrored horizontally, so that the BMP frame differs from the PNG frame.
    test_files::FillBitmap(bmp, 40, 30, [](int x, int y) { return Gradient(39 - x, y); });
    test_files::WriteBmp(bmp, File("c.bmp"));
    // Four colours, so that the GIF does not load as a two-colour picture in black and white.
    const test_files::GifFrame red{0, 0, 10, 10, std::vector<uint8_t>(100, 0)};
    // All 100 pixels use index 0, which is red in the four-colour table passed alongside.
    test_files::WriteBytes(File("d.gif"), test_files::GifBytes(10, 10, {kRed, kBlue, kGray, kWhite}, {red}));
    // A ",N" suffix gives the picture's delay; an entry without one takes DefaultDelay.
    const std::vector<FrameEntry> entries{
        WritePng("a.png", 40, 30, Gradient),
        WriteQt("b.jpg", 20, 40, [](int, int) { return MakeColor(0, 0, 128); }, "jpeg") + ",5",
        File("c.bmp") + ",70000",
        File("d.gif") + ",250",
        WriteQt("e.tif", 40, 30, Gradient, "tiff") + ",$64",
    };
    // Only a.png, which has no suffix, takes this value.
    options.DefaultDelay = 1000;
    Convert(entries);

    const Slurped gif = ReadGif();
    ExpectAnimation(bytes, gif, 5, 40, 30);
    // Delays in hundredths of the milliseconds; 70000 ms does not wrap.
    const int delays[] = {100, 0, 7000, 25, 10};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ControlOf(gif, i), (FrameControl{delays[i]})) << "frame " << i;

    // The first picture is not resampled: every pixel is its nearest halftone entry, undithered.
    const std::vector<uint8_t> first = gif.Raster(0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(first[y * 40 + x], HalftoneIndex(Gradient(x, y))) << x << "," << y;
    // Other shapes are fitted inside and padded with white: 20 x 40 becomes 15 x 30 at column 12,
    // 10 x 10 becomes 30 x 30 at column 5.
    const auto expectColumns = [&](int frame, int from, int to, bool white) {
        const std::vector<uint8_t> raster = gif.Raster(frame);
        for (int y = 0; y < 30; ++y)
            for (int x = from; x < to; ++x)
                ASSERT_EQ(raster[y * 40 + x] == kWhiteIndex, white) << "frame " << frame << " at " << x << "," << y;
    };
    // The 20 x 40 JPEG scales by 30/40 to 15 x 30, and centring gives a left edge of (40 - 15) / 2
    // = 12.5. Columns 12, 13, 25 and 26, where the edges fall, are left unchecked.
    expectColumns(1, 0, 12, true);
    expectColumns(1, 14, 25, false);
    expectColumns(1, 27, 40, true);
    // The 10 x 10 GIF scales by 3 to 30 x 30 at (40 - 30) / 2 = 5, with exact edges.
    expectColumns(3, 0, 5, true);
    expectColumns(3, 5, 35, false);
    expectColumns(3, 35, 40, true);
    // The centre pixel (20, 15) lies inside the scaled all-red frame.
    EXPECT_EQ(gif.Raster(3)[15 * 40 + 20], HalftoneIndex(kRed));
    // The TIFF was written from the same gradient as a.png, so it must give the identical raster.
    EXPECT_EQ(gif.Raster(4), first);
}

TEST_F(ConvertRunTest, ShowsProgressAndReadsTheSettingsAtTheirMoments) {
    const std::string a = WritePng("a.png", 8, 6, Gradient);
    options.DefaultDelay = 1000;
    std::vector<int> messageRuns;
    // shown counts the statuses recorded so far. At 3, the run has just announced the third
    // picture.
    onMessages = [&](int shown) {
        messageRuns.push_back(shown);
        // A change made while messages run applies from this frame on, except the frame size,
        // which is fixed before the first frame.
        if (shown == 3) {
            options.DefaultDelay = 500;
            options.TransparencyMode = TransparencyModes::Corner;
            options.SizeMode = SizeModes::Half;
        }
    };
    // Four entries, where only the third has its own delay (70 ms).
    Convert({a, a, a + ",70", a});

    // One status per picture, then the writing text.
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "共4张图片正在处理第1张,请等待......", "共4张图片正在处理第2张,请等待......",
                            "共4张图片正在处理第3张,请等待......", "共4张图片正在处理第4张,请等待......",
                            kConvertWritingText}));
    // Messages also run before writing and after every frame written.
    EXPECT_EQ(messageRuns, (std::vector<int>{1, 2, 3, 4, 5, 5, 5, 5, 5}));
    // Each picture's pass weighs nine frames written: the bar moves with the time spent.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{
                            {0, 40}, {9, 40}, {18, 40}, {27, 40}, {36, 40}, {37, 40}, {38, 40}, {39, 40}, {40, 40}}));
    // The total of 40 is 4 pictures times 9 plus 4 frames written, matching the recorded steps 0,
    // 9, ... 36 and then 37 to 40.
    const Slurped gif = ReadGif();
    ExpectAnimation(bytes, gif, 4, 8, 6);
    // With Corner mode, the key is the bottom-left pixel, (0, 5) in this 8 x 6 picture.
    const int corner = HalftoneIndex(Gradient(0, 5));
    // Frame 1 was built before the change: DefaultDelay 1000 gives 100, and it is opaque.
    EXPECT_EQ(ControlOf(gif, 1), (FrameControl{100}));
    // Frame 2 was built after the change. It keeps its own delay (70 ms gives 7), is keyed on its
    // corner and is disposed to background, while the size stays 8 x 6 as ExpectAnimation checked.
    EXPECT_EQ(ControlOf(gif, 2), (FrameControl{7, corner, DISPOSE_BACKGROUND}));
    // Frame 3 takes the new DefaultDelay, 500 ms, giving 50.
    EXPECT_EQ(ControlOf(gif, 3), (FrameControl{50, corner, DISPOSE_BACKGROUND}));
    // The done text appends the output path to a fixed prefix.
    EXPECT_EQ(ConvertDoneStatusText("/x/out.gif"), "生成完毕,保存到/x/out.gif");
}

// A picture size, a size mode, and the frame size expected from ComputeTargetSize.
struct TargetCase {
    int width, height, mode;
    TargetSize expected;
};

// The cases agree with rounding halves to even: Half turns 5 x 7 into 2.5 and 3.5, giving 2 x 4,
// and 3 x 9 into 1.5 and 4.5, giving 2 x 4. TwoThirds turns 100 into 66.67, giving 67. Third turns
// 100 x 50 into 33 x 17. Sizes can reach 0, and modes -1 and 5 keep the original size.
const TargetCase kTargetCases[] = {
    {640, 480, SizeModes::Original, {640, 480}},
    {5, 7, SizeModes::Half, {2, 4}},
    {3, 9, SizeModes::Half, {2, 4}},
    {100, 100, SizeModes::TwoThirds, {67, 67}},
    {100, 50, SizeModes::Third, {33, 17}},
    {1, 1, SizeModes::Half, {0, 0}},
    {1, 3, SizeModes::Third, {0, 1}},
    {640, 480, SizeModes::Custom, {320, 240}},
    {640, 480, -1, {640, 480}},
    {640, 480, 5, {640, 480}},
    {65535, 65535, SizeModes::TwoThirds, {43690, 43690}},
};

// The custom size passed here is 320 x 240, so the Custom case yields it whatever the picture's
// shape.
TEST(ComputeTargetSize, FollowsTheSizeModes) {
    for (const TargetCase& c : kTargetCases)
        EXPECT_EQ(ComputeTargetSize(c.width, c.height, c.mode, 320, 240), c.expected)
            << c.width << "x" << c.height << " mode " << c.mode;
}

// Every frame takes the size computed from the first picture, whatever the second one's shape.
TEST_F(ConvertRunTest, SizeModesApplyToEveryFrame) {
    // Custom takes the 7 x 11 set below, not the picture's 12 x 9. TwoThirds turns 30 into 20, and
    // Third turns 30 x 15 into 10 x 5.
    const TargetCase cases[] = {
        {5, 7, SizeModes::Half, {2, 4}},
        {30, 30, SizeModes::TwoThirds, {20, 20}},
        {30, 15, SizeModes::Third, {10, 5}},
        {12, 9, SizeModes::Custom, {7, 11}},
        {12, 9, SizeModes::Original, {12, 9}},
    };
    // A 9 x 4 second picture, whose shape matches no first picture, so each frame is fitted to the
    // first picture's size.
    const std::string other = WritePng("other.png", 9, 4, Gradient);
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " + std::to_string(c.mode));
        options.SizeMode = c.mode;
        options.CustomWidth = 7;
        options.CustomHeight = 11;
        // first.png is rewritten at each case's size before every run.
        Convert({WritePng("first.png", c.width, c.height, Gradient), other});
        const Slurped gif = ReadGif();
        ExpectAnimation(bytes, gif, 2, c.expected.TargetWidth, c.expected.TargetHeight);
    }
}

TEST_F(ConvertRunTest, OneEntryGivesALoopingOneFrameFile) {
    Convert({WritePng("a.png", 3, 2, Gradient)});
    const Slurped gif = ReadGif();
    ExpectAnimation(bytes, gif, 1, 3, 2);
    // With default options, a frame without a suffix gets a delay of 100 hundredths and no key.
    EXPECT_EQ(ControlOf(gif, 0), (FrameControl{100}));
}

// One transparency setting, with the graphic control each of the two test pictures must receive
// under it.
struct TransparencyCase {
    const char* name;
    int mode;
    bool clearBackground;
    FrameControl withKey;     // the frame holding black, white and a red corner
    FrameControl withoutKey;  // gray with a blue corner
};

// Computed at start-up; the cases below embed these indices.
const int kRedIndex = HalftoneIndex(kRed);
const int kBlueIndex = HalftoneIndex(kBlue);

// A frame that lacks the key colour stays unkeyed, as with Black and White on the gray picture.
// Keeping the background turns background disposal into unspecified, and mode 7, outside the known
// modes, behaves as Opaque.
const TransparencyCase kTransparencyCases[] = {
    {"Opaque", TransparencyModes::Opaque, true, {100}, {100}},
    {"Black", TransparencyModes::Black, true, {100, 0, DISPOSE_BACKGROUND}, {100}},
    {"BlackKeepingBackground", TransparencyModes::Black, false, {100, 0, DISPOSAL_UNSPECIFIED}, {100}},
    {"White", TransparencyModes::White, true, {100, kWhiteIndex, DISPOSE_BACKGROUND}, {100}},
    {"Corner", TransparencyModes::Corner, true, {100, kRedIndex, DISPOSE_BACKGROUND},
     {100, kBlueIndex, DISPOSE_BACKGROUND}},
    {"CornerKeepingBackground", TransparencyModes::Corner, false, {100, kRedIndex, DISPOSAL_UNSPECIFIED},
     {100, kBlueIndex, DISPOSAL_UNSPECIFIED}},
    {"OutsideTheGroupIsOpaque", 7, true, {100}, {100}},
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const TransparencyCase& c, std::ostream* out) { *out << c.name; }

class TransparencyTest : public ConvertRunTest, public testing::WithParamInterface<TransparencyCase> {};

TEST_P(TransparencyTest, KeysOnlyFramesThatUseTheKey) {
    const TransparencyCase& c = GetParam();
    // Preconditions the cases rely on: red is exactly a halftone entry, and black is entry 0, the
    // index Black mode keys.
    ASSERT_EQ(Halftone().ColorAt(kRedIndex), kRed);
    ASSERT_EQ(Halftone().ColorAt(0), kBlack);
    // Black at (1, 0), white at (2, 0) and a red corner at (0, 2), with gray everywhere else.
    const std::string withKey = WritePng("key.png", 4, 3, [](int x, int y) {
        if (y == 2 && x == 0) return kRed;
        if (y == 0 && x == 1) return kBlack;
        if (y == 0 && x == 2) return kWhite;
        return kGray;
    });
    // The only other colour is a blue corner, so neither Black nor White finds anything to key
    // here.
    const std::string withoutKey =
        WritePng("nokey.png", 4, 3, [](int x, int y) { return x == 0 && y == 2 ? kBlue : kGray; });
    options.TransparencyMode = c.mode;
    options.ClearBackground = c.clearBackground;
    Convert({withKey, withoutKey});

    const Slurped gif = ReadGif();
    ExpectAnimation(bytes, gif, 2, 4, 3);
    EXPECT_EQ(ControlOf(gif, 0), c.withKey);
    EXPECT_EQ(ControlOf(gif, 1), c.withoutKey);
    // Transparency never changes the indices.
    EXPECT_EQ(gif.Raster(0)[1], 0);
    // Pixel (0, 2), the corner, keeps red's index.
    EXPECT_EQ(gif.Raster(0)[2 * 4], kRedIndex);
}

// Each instance is named after its case, which gtest requires to be a valid identifier.
INSTANTIATE_TEST_SUITE_P(Modes, TransparencyTest, testing::ValuesIn(kTransparencyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Chosen palettes, read back by giflib: the colour of frame i's pixel (x, y) from its own table or
// the global one.
class ChosenColoursTest : public ConvertRunTest {
protected:
    void ConvertWith(ColourMode mode, const std::vector<FrameEntry>& entries, DitherKind dither = DitherKind::Nearest) {
        // Uses the four-argument ConvertList to pass a colour mode and a dither. Other options
        // still come from the fixture.
        ConvertList(entries, Out(), Hooks(), {mode, dither});
    }
    // A frame's own table takes precedence, and the global table serves when it has none.
    static const ColorMapObject* TableOf(const Slurped& gif, int frame) {
        const ColorMapObject* local = gif->SavedImages[frame].ImageDesc.ColorMap;
        return local ? local : gif->SColorMap;
    }
    // x and y are relative to the frame's own rectangle, with its width as the row stride, not to
    // the screen.
    static TColor ColourAt(const Slurped& gif, int frame, int x, int y) {
        const SavedImage& image = gif->SavedImages[frame];
        const GifColorType c = TableOf(gif, frame)->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
        return MakeColor(c.Red, c.Green, c.Blue);
    }
    static int IndexAt(const Slurped& gif, int frame, int x, int y) {
        const SavedImage& image = gif->SavedImages[frame];
        return image.RasterBits[y * image.ImageDesc.Width + x];
    }
};

// Pictures of thousands of colours come back close in both modes with every dither; black and
// white stay exact, and the file holds the tables each mode promises.
TEST_F(ChosenColoursTest, PhotographLikePicturesComeBackClose) {
    // The top row is black and the bottom row white; the remaining rows hold thousands of distinct
    // colours.
    const auto picture = [](int x, int y) {
        if (y == 0) return kBlack;
        if (y == 47) return kWhite;
        return MakeColor(x * 4, y * 5, 255 - x * 2);
    };
    const std::string a = WritePng("a.png", 64, 48, picture);
    // The second picture mirrors the first, so a shared palette must serve both.
    const std::string b = WritePng("b.png", 64, 48, [&](int x, int y) { return picture(63 - x, y); });
    for (const ColourMode mode : {ColourMode::PerFrame, ColourMode::Shared}) {
        for (const DitherKind dither : {DitherKind::Nearest, DitherKind::FloydSteinberg, DitherKind::Stucki}) {
            SCOPED_TRACE("mode " + std::to_string(int(mode)) + " dither " + std::to_string(int(dither)));
            ConvertWith(mode, {a, b}, dither);
            const Slurped gif = ReadGif();
            ASSERT_TRUE(gif) << gif.error;
            ASSERT_EQ(gif->ImageCount, 2);
            // Shared puts only a global table in the file, and PerFrame puts only local ones.
            EXPECT_EQ(gif->SColorMap != nullptr, mode == ColourMode::Shared);
            double error = 0;
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(gif->SavedImages[i].ImageDesc.ColorMap != nullptr, mode == ColourMode::PerFrame);
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x) {
                        const TColor want = picture(i == 0 ? x : 63 - x, y);
                        const TColor got = ColourAt(gif, i, x, y);
                        // Black and white must come back exact even under diffusion.
                        if (y == 0 || y == 47) {
                            ASSERT_EQ(got, want) << x << "," << y;
                        }
                        error += std::abs(RedOf(got) - RedOf(want)) + std::abs(GreenOf(got) - GreenOf(want)) +
                                 std::abs(BlueOf(got) - BlueOf(want));
                    }
            }
            // The halftone palette is about 12 levels off on these pictures.
            EXPECT_LT(error / (2 * 64 * 48 * 3), dither == DitherKind::Nearest ? 4.0 : 7.0);
        }
    }
}

// The key colour's pixels, and only they, carry the transparent index, in every mode.
TEST_F(ChosenColoursTest, TransparencyKeysExactlyTheKeysPixels) {
    // Neighbours of the keys that must not be mistaken for them.
    const TColor nearBlack = MakeColor(1, 1, 1), nearWhite = MakeColor(254, 254, 254);
    const auto picture = [&](int x, int y) {
        if (x == 5 && y == 5) return kBlack;
        if (x == 6 && y == 5) return nearBlack;
        if (x == 7 && y == 5) return kWhite;
        if (x == 8 && y == 5) return nearWhite;
        if (x == 0 && y == 29) return kRed;  // the corner
        // No pixel of the gradient equals black, white or red, so only the placed pixels match a
        // key.
        return MakeColor(x * 6, y * 8, 90);
    };
    const std::string a = WritePng("a.png", 40, 30, picture);
    const std::pair<int, TColor> keys[] = {
        {TransparencyModes::Black, kBlack}, {TransparencyModes::White, kWhite}, {TransparencyModes::Corner, kRed}};
    for (const ColourMode mode : {ColourMode::PerFrame, ColourMode::Shared}) {
        for (const auto& [transparency, key] : keys) {
            SCOPED_TRACE("mode " + std::to_string(int(mode)) + " transparency " + std::to_string(transparency));
            options.TransparencyMode = transparency;
            ConvertWith(mode, {a}, DitherKind::FloydSteinberg);
            const Slurped gif = ReadGif();
            ASSERT_TRUE(gif);
            // The key index the frame itself declares, which must exist for every key mode.
            const int transparent = ControlOf(gif, 0).transparentIndex;
            ASSERT_NE(transparent, NO_TRANSPARENT_COLOR);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(IndexAt(gif, 0, x, y) == transparent, picture(x, y) == key) << x << "," << y;
        }
    }
}

TEST_F(ChosenColoursTest, OnePixelAndOneColour) {
    const std::string dot = WritePng("dot.png", 1, 1, [](int, int) { return kGray; });
    const std::string flat = WritePng("flat.png", 1, 1, [](int, int) { return kBlue; });
    for (const ColourMode mode : {ColourMode::PerFrame, ColourMode::Shared}) {
        // Diffusion on a single pixel has no neighbours to spread into, and one colour per frame
        // must still come back exact.
        ConvertWith(mode, {dot, flat}, DitherKind::JarvisJudiceNinke);
        const Slurped gif = ReadGif();
        ASSERT_TRUE(gif);
        EXPECT_EQ(ColourAt(gif, 0, 0, 0), kGray);
        EXPECT_EQ(ColourAt(gif, 1, 0, 0), kBlue);
    }
}

// A frame that repeats the one before, which stays on screen, is stored as one pixel.
TEST_F(ChosenColoursTest, RepeatedFramesCostAFewBytes) {
    const std::string a = WritePng("a.png", 64, 48, Gradient);
    const std::string b = WritePng("b.png", 64, 48, [](int x, int y) { return Gradient(63 - x, y); });
    // a is repeated twice before b.
    ConvertWith(ColourMode::Shared, {a, a, a, b});
    Slurped gif = ReadGif();
    ASSERT_TRUE(gif);
    // Repeats are stored as 1 x 1 frames, while the new picture is stored whole.
    const std::vector<std::pair<int, int>> sizes = {{64, 48}, {1, 1}, {1, 1}, {64, 48}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gif->SavedImages[i].ImageDesc.Width, sizes[i].first) << i;
        EXPECT_EQ(gif->SavedImages[i].ImageDesc.Height, sizes[i].second) << i;
    }
    // The stored pixel is the top-left one, and it keeps the index frame 0 shows there.
    EXPECT_EQ(IndexAt(gif, 1, 0, 0), IndexAt(gif, 0, 0, 0));

    // A frame whose area is cleared after it must be drawn again in full.
    options.TransparencyMode = TransparencyModes::Corner;
    // With the Corner key, each frame is disposed to background, so the repeat cannot lean on the
    // previous frame and is stored at full width.
    ConvertWith(ColourMode::Shared, {a, a});
    gif = ReadGif();
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->SavedImages[1].ImageDesc.Width, 64);
}

// A shared-colour run reads every picture twice; the status says which pass it is in, and the
// bar never goes back.
TEST_F(ChosenColoursTest, SharedColoursNameTheirPassAndProgressOnlyGrows) {
    const std::string a = WritePng("a.png", 8, 6, Gradient);
    ConvertWith(ColourMode::Shared, {a, a});
    // Shared mode runs a first pass over all pictures to choose colours, with its own status per
    // picture, before the usual pass.
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "共2张图片正在选取共用颜色第1张,请等待......", "共2张图片正在选取共用颜色第2张,请等待......",
                            "共2张图片正在处理第1张,请等待......", "共2张图片正在处理第2张,请等待......",
                            kConvertWritingText}));
    ASSERT_FALSE(progress.empty());
    // Strictly increasing, not merely non-decreasing.
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
    // 38 is 2 pictures times 9 in each of 2 passes, plus 2 frames written.
    EXPECT_EQ(progress.back(), (std::pair{38, 38}));
    // After the first pass's two pictures, the bar stands at 18, half of the 36 spent on passes.
    EXPECT_EQ(progress[2], (std::pair{18, 38})) << "the first pass is half the work";
}

// Frames that store only what changed, against whole frames, over pictures with a moving block,
// black and white pixels that come and go, and a corner colour that changes.
class ChangedFramesTest : public ChosenColoursTest {
protected:
    // Writes one 24 x 16 picture per frame and returns their paths, without delays.
    std::vector<FrameEntry> MovingBlock(int frames) {
        std::vector<FrameEntry> entries;
        for (int i = 0; i < frames; ++i) {
            entries.push_back(WritePng("m" + std::to_string(i) + ".png", 24, 16, [i](int x, int y) {
                // A 5 x 5 block that moves right by 4 pixels per frame and alternates between
                // white and black.
                if (x >= 3 + 4 * i && x < 8 + 4 * i && y >= 4 && y < 9) return i % 2 ? kBlack : kWhite;
                // The corner pixel (0, 15) is red except in frame 2, where it is blue.
                if (x == 0 && y == 15) return i == 2 ? kBlue : kRed;
                // A black run on row 12 that grows by 2 pixels per frame.
                if (y == 12 && x < 2 * i) return kBlack;
                // The background is a coarse gradient in 2 x 2 cells.
                return MakeColor(x / 2 * 20, y / 2 * 24, 90);
            }));
        }
        return entries;
    }
    // Converts the list, reads the file back, and asks giflib_oracle to play it, giving one
    // composed screen per frame.
    std::vector<std::vector<uint32_t>> Screens(const std::vector<FrameEntry>& entries, ColourOptions colours) {
        ConvertList(entries, Out(), Hooks(), colours);
        const Slurped gif = ReadGif();
        EXPECT_TRUE(gif) << gif.error;
        // Returns an empty list on a read failure, so the caller's size comparison fails instead
        // of indexing a missing file.
        if (!gif) return {};
        EXPECT_EQ(gif->ImageCount, static_cast<int>(entries.size()));
        return giflib_oracle::ComposedScreens(gif);
    }
};

// With the colours depending on each pixel alone (halftone, a shared palette without diffusion),
// the optimised file plays exactly as the whole frames, in every transparency mode.
TEST_F(ChangedFramesTest, PlayTheSameScreensAsWholeFrames) {
    const std::vector<FrameEntry> entries = MovingBlock(4);
    for (const ColourMode mode : {ColourMode::Halftone, ColourMode::Shared}) {
        for (const int transparency : {TransparencyModes::Opaque, TransparencyModes::Black, TransparencyModes::White,
                                       TransparencyModes::Corner}) {
            for (const bool clear : {false, true}) {
                SCOPED_TRACE("mode " + std::to_string(int(mode)) + " transparency " + std::to_string(transparency) +
                             (clear ? " cleared" : " kept"));
                options.TransparencyMode = transparency;
                options.ClearBackground = clear;
                ColourOptions colours{mode, DitherKind::Nearest};
                // A shared palette keeps one entry free when optimising: these pictures need fewer, so
                // that both palettes are the same.
                const auto whole = Screens(entries, colours);
                // The third member of ColourOptions turns on storing only what changed.
                colours.Optimize = true;
                const auto optimized = Screens(entries, colours);
                ASSERT_EQ(optimized.size(), whole.size());
                for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(optimized[i], whole[i]) << "frame " << i;
                // Opaque runs also check that frame 1 was cropped and that it uses the global
                // table.
                if (transparency == TransparencyModes::Opaque) {
                    const Slurped gif = ReadGif();
                    EXPECT_LT(gif->SavedImages[1].ImageDesc.Width, 24) << "only the changed rectangle is stored";
                    EXPECT_EQ(gif->SavedImages[1].ImageDesc.ColorMap, nullptr) << "one global table";
                }
            }
        }
    }
}

// Palettes chosen per frame from the changed pixels, with or without diffusion: pictures of few
// colours still come out exact, so the screens are the pictures.
TEST_F(ChangedFramesTest, PerFramePalettesOfFewColoursStayExact) {
    std::vector<FrameEntry> entries;
    const TColor colours[] = {kRed, kBlue, kGray, kWhite, kBlack};
    for (int i = 0; i < 4; ++i)
        entries.push_back(WritePng("f" + std::to_string(i) + ".png", 20, 12, [&, i](int x, int y) {
            // The picture is made of 4 x 3 cells of five colours. In the lower-right region, the
            // colour index is shifted by the frame number, so only that region changes.
            return colours[(x / 4 + y / 3 + (x > 10 && y > 5 ? i : 0)) % 5];
        }));
    for (const DitherKind dither : {DitherKind::Nearest, DitherKind::FloydSteinberg}) {
        const auto whole = Screens(entries, {ColourMode::PerFrame, dither});
        // The same dither, with only the changed pixels stored.
        const auto optimized = Screens(entries, {ColourMode::PerFrame, dither, true});
        ASSERT_EQ(optimized.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i)
            for (size_t p = 0; p < whole[i].size(); ++p)
                ASSERT_EQ(optimized[i][p], whole[i][p]) << "dither " << int(dither) << " frame " << i << " pixel " << p;
    }
}

// Palettes chosen per frame: a first table of many colours becomes the global table, which later
// changes in its colours take; a change in new colours brings a table of its own. Still pixels
// keep what they show.
TEST_F(ChangedFramesTest, PerFramePalettesShareTheFirstTableWhereItServes) {
    // The 10 x 10 block at (10, 10) takes the gradient from (40, 30) onwards, colours that already
    // exist within frame 0's picture.
    const auto moved = [](int x, int y) { return x >= 10 && x < 20 && y >= 10 && y < 20 ? Gradient(x + 30, y + 20) : Gradient(x, y); };
    // Adds a 10 x 7 magenta patch, a colour that is not in frame 0's picture.
    const auto painted = [&](int x, int y) { return x >= 40 && x < 50 && y >= 5 && y < 12 ? MakeColor(255, 0, 255) : moved(x, y); };
    const std::vector<FrameEntry> entries = {WritePng("a.png", 64, 48, Gradient), WritePng("b.png", 64, 48, moved),
                                             WritePng("c.png", 64, 48, painted)};
    const auto screens = Screens(entries, {ColourMode::PerFrame, DitherKind::Nearest, true});
    const Slurped gif = ReadGif();
    ASSERT_TRUE(gif);
    ASSERT_NE(gif->SColorMap, nullptr);
    // Frame 0's own 256-entry table is stored as the global table.
    EXPECT_EQ(gif->SColorMap->ColorCount, 256);
    EXPECT_EQ(gif->SavedImages[0].ImageDesc.ColorMap, nullptr);
    EXPECT_EQ(gif->SavedImages[1].ImageDesc.ColorMap, nullptr);
    // Frame 2's magenta needs a table of its own.
    EXPECT_NE(gif->SavedImages[2].ImageDesc.ColorMap, nullptr);
    const ColourOf pictures[] = {Gradient, moved, painted};
    for (int i = 0; i < 3; ++i) {
        double error = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // Composed screen pixels are packed as 0xRRGGBB and unpacked below by shifts.
                const uint32_t shown = screens[i][static_cast<size_t>(y) * 64 + x];
                const TColor want = pictures[i](x, y);
                error += std::abs(int(shown >> 16) - RedOf(want)) + std::abs(int((shown >> 8) & 0xFF) - GreenOf(want)) +
                         std::abs(int(shown & 0xFF) - BlueOf(want));
                // A pixel that did not change between two pictures must show the same colour on
                // both screens.
                if (i > 0 && pictures[i](x, y) == pictures[i - 1](x, y)) {
                    ASSERT_EQ(shown, screens[i - 1][static_cast<size_t>(y) * 64 + x]) << "still pixel " << x << "," << y;
                }
            }
        // The halftone palette is about 12 levels off on these pictures.
        EXPECT_LT(error / (64 * 48 * 3), 5.0) << "frame " << i;
    }
}

// A screen one pixel high and as wide as a GIF allows, in every mode.
TEST_F(ChangedFramesTest, TheWidestScreen) {
    // 65535 is the widest side a GIF can hold. Each x has its own colour, from x % 256 and x /
    // 256.
    const std::string a = WritePng("wide-a.png", 65535, 1, [](int x, int) { return MakeColor(x % 256, x / 256, 7); });
    // b differs from a only at x = 40000.
    const std::string b = WritePng("wide-b.png", 65535, 1, [](int x, int) {
        return x == 40000 ? kRed : MakeColor(x % 256, x / 256, 7);
    });
    for (const ColourMode mode : {ColourMode::Halftone, ColourMode::PerFrame, ColourMode::Shared}) {
        const auto screens = Screens({a, b, b}, {mode, DitherKind::FloydSteinberg, true});
        ASSERT_EQ(screens.size(), 3u);
        const Slurped gif = ReadGif();
        // Frame 1 stores just the changed pixel, at its column.
        EXPECT_EQ(gif->SavedImages[1].ImageDesc.Width, 1) << int(mode);
        EXPECT_EQ(gif->SavedImages[1].ImageDesc.Left, 40000) << int(mode);
        // Frame 2 repeats frame 1, so both must play the same screen.
        EXPECT_EQ(screens[2], screens[1]);
    }
}

// Odd inputs give a correct file: identical frames, frames of one colour, frames that are all key.
TEST_F(ChangedFramesTest, IdenticalFlatAndKeyOnlyFrames) {
    const std::string gray = WritePng("gray.png", 8, 6, [](int, int) { return kGray; });
    const std::string black = WritePng("black.png", 8, 6, [](int, int) { return kBlack; });
    const std::string dot = WritePng("dot.png", 1, 1, [](int, int) { return kBlue; });
    // All gray, black around gray, and two 1 x 1 pictures. Under Black transparency, the black
    // frames consist of nothing but key.
    const std::vector<std::vector<FrameEntry>> lists = {{gray, gray, gray}, {black, gray, black, black}, {dot, dot}};
    for (const ColourMode mode : {ColourMode::Halftone, ColourMode::PerFrame, ColourMode::Shared}) {
        for (const int transparency : {TransparencyModes::Opaque, TransparencyModes::Black}) {
            for (const auto& list : lists) {
                SCOPED_TRACE("mode " + std::to_string(int(mode)) + " transparency " + std::to_string(transparency) +
                             " " + std::to_string(list.size()) + " pictures");
                options.TransparencyMode = transparency;
                const auto whole = Screens(list, {mode, DitherKind::Nearest});
                const auto optimized = Screens(list, {mode, DitherKind::Nearest, true});
                // Optimising must not change what any of these lists plays.
                EXPECT_EQ(optimized, whole);
            }
        }
    }
}

TEST_F(ConvertRunTest, WatermarksComeFromTheOptions) {
    const std::string white = WritePng("white.png", 40, 20, [](int, int) { return kWhite; });
    const std::string mark = WritePng("mark.png", 3, 2, [](int, int) { return kBlue; });
    options.PictureMarkOn = true;
    options.PictureMarkPath = mark;
    options.PictureMarkPosition = 6;  // bottom left
    options.TextMarkOn = true;
    options.TextMarkText = "W";
    options.TextMarkPosition = 2;  // top right
    options.TextMarkFont.Height = -16;
    Convert({white});

    const Slurped gif = ReadGif();
    ExpectAnimation(bytes, gif, 1, 40, 20);
    const std::vector<uint8_t> raster = gif.Raster(0);
    // The 3 x 2 blue mark fills columns 0 to 2 of rows 18 and 19 at the bottom left; row 17, just
    // above it, stays white.
    EXPECT_EQ(raster[18 * 40 + 0], kBlueIndex);
    EXPECT_EQ(raster[19 * 40 + 2], kBlueIndex);
    EXPECT_EQ(raster[17 * 40 + 0], kWhiteIndex);
    // Counts non-white pixels in the right half; the text's exact shape depends on the font, so
    // only its presence is checked.
    int inked = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x) inked += raster[y * 40 + x] != kWhiteIndex;
    EXPECT_GT(inked, 0) << "no text in the top right";
}

TEST_F(ConvertRunTest, SuccessReplacesAnExistingFileKeepingItsPermissions) {
    // An existing output with other content and mode 0640.
    test_files::WriteBytes(Out(), {'o', 'l', 'd'});
    ASSERT_EQ(chmod(Out().c_str(), 0640), 0);
    const std::string a = WritePng("a.png", 4, 4, Gradient);
    // This listing already includes out.gif and a.png, so it must be unchanged after the run.
    const std::set<std::string> before = Listing();
    Convert({a});
    const Slurped gif = ReadGif();
    ExpectAnimation(bytes, gif, 1, 4, 4);
    struct stat info {};
    ASSERT_EQ(stat(Out().c_str(), &info), 0);
    // The replacement keeps the old file's permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // No temporary file is left beside the output.
    EXPECT_EQ(Listing(), before);
}

// Renaming a finished file over a pipe or a device would replace it by a plain file.
// A pipe named as the output would wait for a reader that may never come: it is refused at once.
TEST_F(ConvertRunTest, APipeIsRefusedAsTheOutput) {
    const std::string a = WritePng("a.png", 4, 4, Gradient);
    // A named pipe takes the output's place.
    ASSERT_EQ(mkfifo(Out().c_str(), 0600), 0);
    // The run refuses the output with a create error rather than blocking on the pipe.
    EXPECT_THROW(Convert({a}), EFCreateError);
    // The pipe itself is left in place.
    EXPECT_TRUE(std::filesystem::is_fifo(Out()));
}

// A GIF whose logical screen is 0 x 0 takes its first frame's extent, first in the list or later.
TEST_F(ConvertRunTest, AGifWithoutAScreenSizeHasItsFirstFramesExtent) {
    // A 10 x 6 frame at left 2, top 1, with every pixel at index 1, which is red in the table
    // passed alongside.
    const test_files::GifFrame frame{2, 1, 10, 6, std::vector<uint8_t>(60, 1), 0};
    test_files::WriteBytes(File("noscreen.gif"), test_files::GifBytes(0, 0, {kWhite, kRed, kBlue, kGray}, {frame}));
    const std::string other = WritePng("other.png", 12, 7, [](int, int) { return kBlue; });
    // The GIF comes first in one list and second in the other, so the rule holds in both
    // positions.
    for (const std::vector<FrameEntry>& entries : {std::vector<FrameEntry>{File("noscreen.gif"), other},
                                                   std::vector<FrameEntry>{other, File("noscreen.gif")}}) {
        Convert(entries);
        const Slurped gif = ReadGif();
        // The extent is 2 + 10 by 1 + 6, that is 12 x 7, the same as other.png, so both frames fit
        // without scaling.
        ExpectAnimation(bytes, gif, 2, 12, 7);
        // The GIF's frame index in the output follows its position in the list.
        const int at = entries[0] == other ? 1 : 0;
        const std::vector<uint8_t> raster = gif.Raster(at);
        // Pixel (0, 0) lies outside the GIF's frame and comes out white.
        EXPECT_EQ(raster[0], kWhiteIndex) << "outside the frame";
        // (2, 1) and (11, 6) are the frame's first and last pixels, so it sits at its offset
        // unscaled.
        EXPECT_EQ(raster[1 * 12 + 2], HalftoneIndex(kRed));
        EXPECT_EQ(raster[6 * 12 + 11], HalftoneIndex(kRed));
    }
}

// Loading pictures ahead on other threads changes nothing in the file, whatever the colours, the
// marks and the list's length against the number loaded ahead.
TEST_F(ConvertRunTest, PicturesLoadedAheadGiveTheSameFile) {
    // Five pictures of widths 30 to 58 and delays 100 to 104 ms, so frames are fitted and timed
    // differently.
    std::vector<FrameEntry> entries;
    for (int i = 0; i < 5; ++i)
        entries.push_back(WritePng("p" + std::to_string(i) + ".png", 30 + i * 7, 24,
                                   [i](int x, int y) { return MakeColor(x * 8 + i * 40, y * 10, 200 - x * 3); }) +
                          "," + std::to_string(100 + i));
    options.TextMarkOn = true;
    options.TextMarkText = "Ab";
    options.PictureMarkOn = true;
    // The picture mark is itself one of the inputs.
    options.PictureMarkPath = File("p0.png");
    options.PictureMarkPosition = 8;
    // Lists of five, one and two pictures, the last in reverse order.
    const std::vector<std::vector<FrameEntry>> lists{entries, {entries[3]}, {entries[1], entries[0]}};
    for (const ColourMode mode : {ColourMode::Halftone, ColourMode::PerFrame, ColourMode::Shared}) {
        for (const auto& list : lists) {
            SCOPED_TRACE("mode " + std::to_string(int(mode)) + ", " + std::to_string(list.size()) + " pictures");
            std::vector<std::vector<uint8_t>> files;
            // Loading 0, 1, 2 and 8 pictures ahead, which covers fewer than, equal to and more
            // than some lists' lengths.
            for (const int ahead : {0, 1, 2, 8}) {
                ConvertHooks hooks = Hooks();
                hooks.PicturesAhead = ahead;
                const DitherKind dither = mode == ColourMode::Halftone ? DitherKind::Nearest : DitherKind::FloydSteinberg;
                ConvertList(list, Out(), hooks, {mode, dither});
                files.push_back(test_files::ReadBytes(Out()));
            }
            // Every variant must equal the file written without loading ahead, byte for byte.
            for (size_t i = 1; i < files.size(); ++i) EXPECT_EQ(files[i], files[0]) << "loaded ahead: variant " << i;
        }
    }
}

// A failing run leaves the folder exactly as it was: no output, no temporary file, an existing
// output untouched.
class FailingRunTest : public ConvertRunTest {
protected:
    // Each failure test starts with a good picture and an existing output holding kOldBytes.
    void SetUp() override {
        good = WritePng("good.png", 6, 4, Gradient);
        test_files::WriteBytes(Out(), kOldBytes);
    }
    // Checks the failure's exact text, an unchanged folder listing, and the old output's bytes.
    void ExpectFailure(const std::vector<FrameEntry>& entries, const std::string& message) {
        const std::set<std::string> before = Listing();
        EXPECT_EQ(FailureOf(entries), message);
        EXPECT_EQ(Listing(), before);
        EXPECT_EQ(test_files::ReadBytes(Out()), kOldBytes);
    }

    // The content the existing output must still hold after any failing run.
    const std::vector<uint8_t> kOldBytes{'G', 'I', 'F', '8', '9', 'a', 'o', 'l', 'd'};
    std::string good;
};

TEST_F(FailingRunTest, MissingFirstPictureFailsTheProbe) {
    const std::string missing = File("missing.png");
    ExpectFailure({missing, good}, "图像信息获取失败!" + missing);
    // A failure while probing the first picture comes before any status is shown.
    EXPECT_TRUE(statuses.empty());
}

TEST_F(FailingRunTest, NothingIsWrittenWhenNoFileExistedBefore) {
    std::filesystem::remove(Out());
    const std::set<std::string> before = Listing();
    EXPECT_EQ(FailureOf({File("missing.png")}), "图像信息获取失败!" + File("missing.png"));
    // A missing picture that is not first fails later, with a different message.
    EXPECT_EQ(FailureOf({good, File("missing.png")}), "获取图像参数失败!" + File("missing.png"));
    EXPECT_EQ(Listing(), before);
}

TEST_F(FailingRunTest, OnePixelWideFirstPictureAtHalfSize) {
    options.SizeMode = SizeModes::Half;
    // Half of a width of 1 is 0.5, which gives 0, and a zero width is refused.
    ExpectFailure({WritePng("thin.png", 1, 8, Gradient)}, "新宽度不能为0或负数!");
    // One status was shown, so this size failure comes after the first picture's status.
    EXPECT_EQ(statuses.size(), 1u);
}

TEST_F(FailingRunTest, FrameSizeBeyondWhatAGifHolds) {
    test_files::WriteBytes(File("huge.png"), PngHeaderOnly(20000, 20000));
    // 70000 exceeds the 65535 a GIF side can hold.
    ExpectFailure({WritePng("wide.png", 70000, 1, Gradient), good}, "GIF图像尺寸超出范围!70000*1");
    // The size is read from the header alone, so a file without pixel data is enough.
    ExpectFailure({File("huge.png"), good}, "GIF图像尺寸超出范围!20000*20000");
    options.SizeMode = SizeModes::Custom;
    options.CustomWidth = 1000000;
    // The height in the message, 240, is the custom height the default options carry.
    ExpectFailure({good}, "GIF图像尺寸超出范围!1000000*240");
    // Every size failure here is raised before any status is shown.
    EXPECT_TRUE(statuses.empty());
}

// A bad entry after good ones: the frames before it are dropped.
TEST_F(FailingRunTest, BadPictureInTheMiddle) {
    const std::string missing = File("missing.png");
    const std::string garbage = File("garbage.png");
    test_files::WriteBytes(garbage, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    std::vector<uint8_t> cut = test_files::ReadBytes(WritePng("whole.png", 64, 64, Gradient));
    // The first half of a valid PNG.
    cut.resize(cut.size() / 2);
    test_files::WriteBytes(File("cut.png"), cut);
    test_files::WriteBytes(File("huge.png"), PngHeaderOnly(20000, 20000));
    // A folder whose name looks like a picture.
    std::filesystem::create_directory(File("folder.png"));

    ExpectFailure({good, missing, good}, "获取图像参数失败!" + missing);
    ExpectFailure({good, garbage, good}, "未知的图片类型!" + garbage);
    ExpectFailure({good, File("folder.png"), good}, "获取图像参数失败!" + File("folder.png"));
    // Later in the list, the header-only file passes the probe but fails when loaded, and the
    // loader's error text comes before the path.
    ExpectFailure({good, File("huge.png"), good}, "Gdiplus Error: OutOfMemory\r\n" + File("huge.png"));
    const std::set<std::string> before = Listing();
    // Only the start and the end of the message are fixed for the cut file; its middle is left to
    // the loader.
    const std::string message = FailureOf({good, File("cut.png"), good});
    EXPECT_TRUE(message.starts_with("Gdiplus Error: ")) << message;
    EXPECT_TRUE(message.ends_with(File("cut.png"))) << message;
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(test_files::ReadBytes(Out()), kOldBytes);
}

TEST_F(FailingRunTest, UnparsableDelay) {
    // An unparsable delay fails with the integer parser's text, which includes the empty text
    // after a bare comma.
    ExpectFailure({good, good + ",abc", good}, "'abc' is not a valid integer value");
    ExpectFailure({good + ",", good}, "'' is not a valid integer value");
}

TEST_F(FailingRunTest, AbortFromPendingMessagesEndsTheRun) {
    // Aborts as the second picture is announced.
    onMessages = [](int shown) {
        if (shown == 2) Abort();
    };
    const std::set<std::string> before = Listing();
    EXPECT_THROW(Convert({good, good, good}), EAbort);
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(test_files::ReadBytes(Out()), kOldBytes);
}

// A picture whose playing is long asks the interruption check (Ctrl-C, Cancel) as it plays, on the
// worker that loads it ahead: the run ends with the abort, leaving no file.
TEST_F(FailingRunTest, AnInterruptedLoadEndsTheRun) {
    // The thousands of records make the picture slow to play, which gives the interruption check
    // time to run.
    test_files::EmfBuilder emf;
    emf.SolidBrush(1, 0x0000FF).Select(1);
    for (int i = 0; i < 3000; ++i) emf.Record(43, {i % 50, 0, i % 50 + 5, 5});
    test_files::WriteBytes(File("long.emf"), emf.Build(test_files::Hundredths(60), test_files::Hundredths(40)));
    // Installs a check that always aborts, and removes it when the scope ends, so later tests and
    // the assertions below run without it.
    struct Installed {
        Installed() { InstallInterruptionCheck([] { Abort(); }); }
        ~Installed() { InstallInterruptionCheck(nullptr); }
    };
    const std::set<std::string> before = Listing();
    {
        const Installed installed;
        EXPECT_THROW(Convert({good, File("long.emf"), good}), EAbort);
    }
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(test_files::ReadBytes(Out()), kOldBytes);
}

// Messages run before every frame of a clip: a cancel inside it stops the run there, with the
// clip's worker stopped and no file left.
TEST_F(FailingRunTest, AbortInsideAClipEndsTheRun) {
    ASSERT_TRUE(test_files::MakeClip(File("clip.mp4"), 32, 24, 25, 2));
    std::vector<std::string> seen;
    // Records the newest status at each message run.
    onMessages = [&](int shown) {
        seen.push_back(statuses.back());
        if (shown == 6) Abort();
    };
    const std::set<std::string> before = Listing();
    EXPECT_THROW(Convert({good, File("clip.mp4"), good}), EAbort);
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(test_files::ReadBytes(Out()), kOldBytes);
    // By the third message run, the status is the second picture's, with the clip's frame number
    // appended.
    EXPECT_EQ(seen.at(2), "共3张图片正在处理第2张,请等待......(第2帧)");
}

TEST_F(FailingRunTest, AbortWhileWritingLeavesNoFile) {
    // Messages run once before writing and once per frame written; stop at each of those points.
    for (const int abortAt : {1, 2, 3, 4}) {
        // Counts message runs made while the fourth status, the writing text, is the last one
        // shown.
        int writingRuns = 0;
        onMessages = [&](int shown) {
            // Run 1 is the one before writing; runs 2 to 4 follow the three frames written.
            if (shown == 4 && ++writingRuns == abortAt) Abort();
        };
        const std::set<std::string> before = Listing();
        EXPECT_THROW(Convert({good, good, good}), EAbort) << abortAt;
        EXPECT_EQ(Listing(), before);
        EXPECT_EQ(test_files::ReadBytes(Out()), kOldBytes);
        // Cleared so that shown counts from 1 again in the next round.
        statuses.clear();
    }
}

TEST_F(FailingRunTest, EmptyList) {
    ExpectFailure({}, "The frame list is empty");
}

TEST_F(FailingRunTest, OutputThatCannotBeCreated) {
    test_files::WriteBytes(File("file.txt"), {'x'});
    std::filesystem::create_directory(File("folder.gif"));
    // A missing parent folder, a parent that is a file, and an output that is a folder.
    const std::string outputs[] = {File("no-such-folder/out.gif"), File("file.txt/out.gif"), File("folder.gif")};
    for (const std::string& output : outputs) {
        const std::set<std::string> before = Listing();
        const std::string message = FailureOf({good, good}, output);
        EXPECT_TRUE(message.starts_with("Cannot create file \"" + output + "\". ")) << message;
        // The fixed text around the path is 23 characters long (20 before it, 3 after), so
        // anything beyond that is the reason given.
        EXPECT_GT(message.size(), output.size() + 23) << "no reason given: " << message;
        EXPECT_EQ(Listing(), before);
        EXPECT_TRUE(statuses.empty()) << "the output is opened before the first frame";
    }
}

TEST_F(FailingRunTest, AFullDiskNamesTheFileAndTheCause) {
    const FileSizeLimit limit(500);  // below the 256-colour table alone
    // The message names the output and the system's reason.
    ExpectFailure({good, good}, "Cannot write file \"" + Out() + "\". File too large");
}

TEST_F(FailingRunTest, ReadOnlyFolder) {
    // Root ignores the folder's permissions, so the test would not fail as intended.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    std::filesystem::create_directory(File("locked"));
    test_files::WriteBytes(File("locked/out.gif"), kOldBytes);
    // The folder becomes read-only, so no file can be created or renamed in it.
    ASSERT_EQ(chmod(File("locked").c_str(), 0555), 0);
    const std::string message = FailureOf({good}, File("locked/out.gif"));
    // The mode is restored before the checks, so the folder is writable again whatever they find.
    chmod(File("locked").c_str(), 0755);
    EXPECT_TRUE(message.starts_with("Cannot create file \"" + File("locked/out.gif") + "\". ")) << message;
    // The file already in the locked folder keeps its old content.
    EXPECT_EQ(test_files::ReadBytes(File("locked/out.gif")), kOldBytes);
}

}  // namespace
