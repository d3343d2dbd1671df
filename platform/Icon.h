#pragma once
// An icon: a colour picture and a 1-bit mask whose set bits mark the transparent pixels.

#include <memory>

#include "platform/Bitmap.h"

class TIcon : public TGraphic {
public:
    TIcon();
    ~TIcon() override;
    std::string ClassName() const override { return "TIcon"; }

    bool Empty() const override { return m_Image->Empty(); }
    int Width() const override { return m_Image->Width(); }
    int Height() const override { return m_Image->Height(); }
    // An icon's size comes with its pictures.
    void SetWidth(int) override;
    void SetHeight(int) override;

    const TBitmap& Image() const { return *m_Image; }
    const TBitmap& Mask() const { return *m_Mask; }
    // Takes copies of both; the mask must have the colour picture's size.
    void SetPictures(const TBitmap& image, const TBitmap& mask);

    void Assign(const TPersistent& source) override;
    // Draws the colour pixels only; pixels under set mask bits keep what the canvas held.
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // FIXME: icon files are decoded by the toolkit; the stream form is not needed yet.
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;

private:
    std::unique_ptr<TBitmap> m_Image;
    std::unique_ptr<TBitmap> m_Mask;
};
