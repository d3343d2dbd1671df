/*
 * Implements an icon as a colour picture and a mask, replaced together by SetPictures after
 * checking that their sizes match. Drawing stretches both to the target rectangle and copies a
 * colour pixel only where the stretched mask reads black; saving and loading through streams are
 * refused.
 */
#include "platform/Icon.h"

#include "platform/Canvas.h"
#include "platform/Exceptions.h"

TIcon::TIcon() : m_Image(std::make_unique<TBitmap>()), m_Mask(std::make_unique<TBitmap>()) {
    TGraphic::SetTransparent(true);
}

TIcon::~TIcon() = default;

void TIcon::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }
void TIcon::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TIcon::SetPictures(const TBitmap& image, const TBitmap& mask) {
    if (image.Width() != mask.Width() || image.Height() != mask.Height())
        throw EInvalidGraphicOperation("The icon mask must have the size of its picture");
    // Both copies are built before either member is replaced, so a failing copy leaves the icon
    // unchanged.
    auto newImage = std::make_unique<TBitmap>();
    newImage->Assign(image);
    auto newMask = std::make_unique<TBitmap>();
    newMask->Assign(mask);
    newMask->SetPixelFormat(TPixelFormat::Bit1);
    m_Image = std::move(newImage);
    m_Mask = std::move(newMask);
    Changed();
}

void TIcon::Assign(const TPersistent& source) {
    const auto* icon = dynamic_cast<const TIcon*>(&source);
    if (!icon) {
        TGraphic::Assign(source);
        return;
    }
    if (icon != this) SetPictures(*icon->m_Image, *icon->m_Mask);
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect) {
    // An empty icon or target draws nothing, so no zero-sized bitmaps are built.
    if (Empty() || rect.IsEmpty()) return;
    // Stretch both pictures to the target, then copy the pixels whose mask bit is clear.
    TBitmap image(rect.Width(), rect.Height(), TPixelFormat::Bit24);
    image.Canvas().CopyBitmap({0, 0, rect.Width(), rect.Height()}, *m_Image, {0, 0, Width(), Height()},
                              TCopyMode::SrcCopy);
    TBitmap mask(rect.Width(), rect.Height(), TPixelFormat::Bit24);
    mask.Canvas().CopyBitmap({0, 0, rect.Width(), rect.Height()}, *m_Mask, {0, 0, Width(), Height()},
                             TCopyMode::SrcCopy);
    TBitmap& target = canvas.Bitmap();
    // Clips to both rect and the target: with rect.Left at -3 on a 10-pixel-wide target, x starts
    // at 0 and reads the stretched bitmaps at column 3.
    for (int y = std::max(rect.Top, 0); y < std::min(rect.Bottom, target.Height()); ++y)
        for (int x = std::max(rect.Left, 0); x < std::min(rect.Right, target.Width()); ++x)
            if (mask.PixelColor(x - rect.Left, y - rect.Top) == kBlack)
                target.SetPixelColor(x, y, image.PixelColor(x - rect.Left, y - rect.Top));
    canvas.Changed();
}

void TIcon::SaveToStream(TStream&) const {
    throw EInvalidGraphicOperation("Icons cannot be saved as files");
}

void TIcon::LoadFromStream(TStream&) {
    throw EInvalidGraphicOperation("Icon files are read through the picture loader");
}
