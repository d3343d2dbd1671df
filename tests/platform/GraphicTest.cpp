/*
 * Checks how TPicture picks a graphic class by file extension, its file-format registry, and the
 * errors raised when assigning across graphic kinds or converting text. Files are written to the
 * system temporary directory and removed at the end of each test. TTestGraphic is a TMetafile with
 * its own class name, so a loaded picture shows which factory made it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Metafile.h"
#include "platform/Stream.h"

namespace {

class TTestGraphic : public TMetafile {
public:
    std::string ClassName() const override { return "TTestGraphic"; }
};

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

}  // namespace

// The upper-case .BMP extension still selects TBitmap. Assign must create a separate graphic
// rather than share the original.
TEST(GraphicTest, PictureChoosesTheGraphicByExtension) {
    const std::string path = TempPath("pictamber_graphic_test.BMP");
    TBitmap(3, 2, TPixelFormat::Bit24).SaveToFile(path);
    TPicture picture;
    picture.LoadFromFile(path);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 2);

    TPicture copy;
    copy.Assign(picture);
    EXPECT_EQ(copy.Graphic()->ClassName(), "TBitmap");
    EXPECT_NE(copy.Graphic(), picture.Graphic());
    std::filesystem::remove(path);
}

// Only the extension decides, since the file holds just three bytes. Registering "tst" and
// unregistering "TST" shows extensions match regardless of case. After unregistering, loading
// fails again.
TEST(GraphicTest, RegistryTakesNewKindsAndForgetsThem) {
    const std::string path = TempPath("pictamber_graphic_test.tst");
    TMemoryStream bytes;
    bytes.WriteBuffer("abc", 3);
    bytes.SaveToFile(path);
    TPicture picture;
    try {
        picture.LoadFromFile(path);
        ADD_FAILURE();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Unknown picture file extension (.tst)");
    }
    TPicture::RegisterFileFormat("tst", "Test pictures", [] { return std::make_unique<TTestGraphic>(); });
    picture.LoadFromFile(path);
    EXPECT_EQ(picture.Graphic()->ClassName(), "TTestGraphic");
    TPicture::UnregisterFileFormat("TST");
    EXPECT_THROW(picture.LoadFromFile(path), EInvalidGraphic);
    std::filesystem::remove(path);
}

TEST(GraphicTest, AssigningUnrelatedKindsFails) {
    TBitmap bitmap;
    TMetafile metafile;
    try {
        bitmap.Assign(metafile);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TMetafile to a TBitmap");
    }
}

TEST(GraphicTest, ConvertErrorNamesTheText) {
    EXPECT_STREQ(EConvertError::InvalidInteger("12a").what(), "'12a' is not a valid integer value");
}
