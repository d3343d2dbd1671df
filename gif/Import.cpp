// Frames made from platform pictures: AddFrame, and a frame's import of 1-, 4- and 8-bit bitmaps
// with their colour tables, pixel indices and transparency masks.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "colour/DIB.h"
#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Graphic.h"

namespace {

const char* const kConvertingText = "Converting...";
// FIXME: deeper bitmaps, icons and metafiles need the colour reduction; until it exists they are refused.
const char* const kUnsupportedDepthText = "Only bitmaps of 1, 4 or 8 bits per pixel can be imported";
constexpr int kMaxFrameSide = 65535;

bool IsIndexedFormat(TPixelFormat format) {
    return format == TPixelFormat::Bit1 || format == TPixelFormat::Bit4 || format == TPixelFormat::Bit8;
}

// Rows done in percent, halves rounded upward.
int RowPercent(int row, int height) {
    return static_cast<int>((int64_t{row} * 200 + height) / (int64_t{2} * height));
}

void ReportProgress(TGIFSubImage& frame, TProgressStage stage, int percent) {
    if (TGIFImage* document = frame.Document())
        document->Progress(frame, stage, percent, false, TRect{}, kConvertingText);
}

// The end report asks for a redraw when the document's palette was replaced meanwhile.
void ReportEnd(TGIFSubImage& frame, int percent) {
    if (TGIFImage* document = frame.Document())
        document->Progress(frame, TProgressStage::Ending, percent, document->PaletteModified(), TRect{}, kConvertingText);
}

// Fills the frame's pixels from the reader's rows; unpack turns one source row into width indices.
template <typename Unpack>
void ReadRows(TGIFSubImage& frame, TDIBReader& reader, Unpack unpack) {
    const int width = frame.Width();
    const int height = frame.Height();
    for (int row = 0; row < height; ++row) {
        if ((row & 31) == 0)
            ReportProgress(frame, TProgressStage::Running, RowPercent(row, height));
        unpack(reader.RowStart(row), frame.RowPointer(row), width);
    }
}

void Read8BitRows(TGIFSubImage& frame, TDIBReader& reader) {
    const TBitmap& bitmap = reader.Bitmap();
    if (bitmap.HandleType() == THandleType::DDB)
        frame.LocalMap().LoadFromPalette(bitmap.Palette());
    else
        frame.LocalMap().LoadFromDibTable(bitmap);
    ReadRows(frame, reader, [](const uint8_t* from, uint8_t* to, int width) {
        std::memcpy(to, from, static_cast<size_t>(width));
    });
}

void Read4BitRows(TGIFSubImage& frame, TDIBReader& reader) {
    frame.LocalMap().LoadFromPalette(reader.Bitmap().Palette());
    ReadRows(frame, reader, [](const uint8_t* from, uint8_t* to, int width) {
        for (int x = 0; x < width; ++x)
            to[x] = (x & 1) ? from[x / 2] & 0x0F : from[x / 2] >> 4;
    });
}

void Read1BitRows(TGIFSubImage& frame, TDIBReader& reader) {
    frame.LocalMap().LoadFromPalette(reader.Bitmap().Palette());
    ReadRows(frame, reader, [](const uint8_t* from, uint8_t* to, int width) {
        for (int x = 0; x < width; ++x)
            to[x] = (from[x / 8] >> (7 - x % 8)) & 1;
    });
}

// Gives the pixels the mask marks (any non-zero mask pixel) a black entry appended to the table
// and makes that entry the frame's transparent colour.
void ImportMask(TGIFSubImage& frame, std::unique_ptr<TBitmap> mask) {
    if (!mask)
        return;
    TGIFLocalColorMap& table = frame.LocalMap();
    // Dropping the unused entries is what makes room for the transparent one.
    table.SortByUse();
    if (table.EntryCount() == 0 || table.EntryCount() == TGIFColorMap::kMaxEntries)
        return;
    const int index = table.Append(kBlack);

    TDIBReader reader(*mask, TPixelFormat::Bit8);
    // A mask is made for the picture's size; should it differ, only the common area counts.
    const int width = std::min(frame.Width(), mask->Width());
    const int height = std::min(frame.Height(), mask->Height());
    bool marked = false;
    for (int row = 0; row < height; ++row) {
        const uint8_t* from = reader.RowStart(row);
        uint8_t* to = frame.RowPointer(row);
        for (int x = 0; x < width; ++x) {
            if (from[x] != 0) {
                to[x] = static_cast<uint8_t>(index);
                marked = true;
            }
        }
    }
    if (!marked) {
        table.RemoveAt(index);
        return;
    }

    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetTransparency(true);
    control->SetTransparentIndex(index);
    frame.ExtList().Append(std::move(control));
}

void ImportBitmap(TGIFSubImage& frame, const TBitmap& source) {
    // Refused before anything changes, so a failed import leaves the frame and the screen alone.
    if (!source.Empty()) {
        if (!IsIndexedFormat(source.PixelFormat()))
            throw GIFException(kUnsupportedDepthText);
        // Frame sizes are 16-bit; a larger picture would be silently cut.
        if (source.Width() > kMaxFrameSide || source.Height() > kMaxFrameSide)
            throw GIFException("Invalid image dimensions");
    }

    frame.Reset();
    // A palette cached by an earlier rendering would, once replaced by the new table, drop the
    // cached bitmap the rows are read from.
    frame.SetFramePalette(TPalette{});
    if (source.Empty())
        return;
    frame.SetWidth(source.Width());
    frame.SetHeight(source.Height());

    TBitmap& cached = frame.NewCachedBitmap();
    cached.Assign(source);
    frame.AllocPixels();

    ReportProgress(frame, TProgressStage::Starting, 0);
    try {
        {
            TDIBReader reader(cached, cached.PixelFormat());
            switch (cached.PixelFormat()) {
            case TPixelFormat::Bit1: Read1BitRows(frame, reader); break;
            case TPixelFormat::Bit4: Read4BitRows(frame, reader); break;
            default: Read8BitRows(frame, reader); break;
            }
        }
        if (source.Transparent())
            ImportMask(frame, source.MaskHandle());
    } catch (...) {
        ReportEnd(frame, 0);
        throw;
    }
    ReportEnd(frame, 100);
}

// FIXME: icons, metafiles and other graphics are drawn into a bitmap and reduced; not built yet.
void ImportOtherGraphic(TGIFSubImage& frame, const TGraphic& source) {
    if (!source.Empty())
        throw GIFException(kUnsupportedDepthText);
    frame.Reset();
}

}  // namespace

int TGIFImage::AddFrame(const TPersistent& source) {
    // A frame given by reference belongs to someone else; the new frame is a copy of it.
    if (!dynamic_cast<const TGraphic*>(&source) && !dynamic_cast<const TGIFSubImage*>(&source))
        throw GIFException("Object type not supported for operation");
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->CopyFrom(source);
    return AddFrame(std::move(frame));
}

void TGIFSubImage::CopyFrom(const TPersistent& source) {
    if (const auto* frame = dynamic_cast<const TGIFSubImage*>(&source)) {
        CopyFrom(*frame);
    } else if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
        // Our own cached bitmap goes away with Reset, so it is imported from a copy.
        if (bitmap == CachedBitmap()) {
            TBitmap copy;
            copy.Assign(*bitmap);
            ImportBitmap(*this, copy);
        } else {
            ImportBitmap(*this, *bitmap);
        }
    } else if (const auto* picture = dynamic_cast<const TPicture*>(&source)) {
        if (picture->Graphic())
            CopyFrom(*picture->Graphic());
        else
            Reset();
    } else if (const auto* graphic = dynamic_cast<const TGraphic*>(&source)) {
        ImportOtherGraphic(*this, *graphic);
    } else {
        TPersistent::Assign(source);
    }
}
