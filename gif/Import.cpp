// Frames made from platform pictures: AddFrame, and a frame's import of bitmaps (1-, 4- and 8-bit
// ones with their colour tables and pixel indices, deeper ones through the colour reduction), of
// icons and metafiles drawn into a bitmap, and of transparency masks.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

#include "colour/ColorReduction.h"
#include "colour/DIB.h"
#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "gif/Percent.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"

namespace {

const char* const kConvertingText = "Converting...";
constexpr int kMaxFrameSide = 65535;

bool IsIndexedFormat(TPixelFormat format) {
    return format == TPixelFormat::Bit1 || format == TPixelFormat::Bit4 || format == TPixelFormat::Bit8;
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
            ReportProgress(frame, TProgressStage::Running, RoundedPercent(row, height));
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

// The colours met last, in front of the table's own search: neighbouring pixels mostly repeat a
// colour seen a moment ago. Asking it gives the same index as asking the table.
class TRecentColors {
public:
    int IndexOf(TGIFColorMap& table, TColor color) {
        // From the slot of the last hit or insertion backwards, until an empty slot or the start.
        int slot = m_Last;
        for (int step = 0; step < kSlots && m_Indices[static_cast<size_t>(slot)] >= 0; ++step) {
            if (m_Colors[static_cast<size_t>(slot)] == color) {
                m_Last = slot;
                return m_Indices[static_cast<size_t>(slot)];
            }
            slot = (slot + kSlots - 1) % kSlots;
        }
        const int index = table.AppendUnique(color);
        m_Last = (m_Last + 1) % kSlots;
        m_Colors[static_cast<size_t>(m_Last)] = color;
        m_Indices[static_cast<size_t>(m_Last)] = index;
        return index;
    }

private:
    static constexpr int kSlots = 8;
    std::array<TColor, kSlots> m_Colors{};
    std::array<int, kSlots> m_Indices = {-1, -1, -1, -1, -1, -1, -1, -1};
    int m_Last = 0;
};

// The table is built from the pixels: distinct colours in order of first appearance, rows top
// down. A 257th colour fails with "Color table overflow".
void Read24BitRows(TGIFSubImage& frame, TDIBReader& reader) {
    TGIFColorMap& table = frame.LocalMap();
    TRecentColors recent;
    ReadRows(frame, reader, [&](const uint8_t* from, uint8_t* to, int width) {
        for (int x = 0; x < width; ++x, from += 3)
            to[x] = static_cast<uint8_t>(recent.IndexOf(table, MakeColor(from[2], from[1], from[0])));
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

// The document's reduction settings; a frame of no document uses those a new document has.
std::unique_ptr<TBitmap> ReduceForFrame(const TGIFSubImage& frame, TBitmap& source) {
    const TGIFImage defaults;
    const TGIFImage& settings = frame.Document() ? *frame.Document() : defaults;
    return ReduceBitmapColors(source, settings.Reduction, settings.Dithering, settings.ReductionDepth, TPalette{});
}

// Deeper bitmaps are reduced first, which leaves the source at 24 bits per pixel unless the
// reduction is off.
void ImportBitmap(TGIFSubImage& frame, TBitmap& source) {
    // Refused before anything changes, so a failed import leaves the frame and the screen alone.
    // Frame sizes are 16-bit; a larger picture would be silently cut.
    if (!source.Empty() && (source.Width() > kMaxFrameSide || source.Height() > kMaxFrameSide))
        throw GIFException("Invalid image dimensions");

    frame.Reset();
    // A palette cached by an earlier rendering would, once replaced by the new table, drop the
    // cached bitmap the rows are read from.
    frame.SetFramePalette(TPalette{});
    if (source.Empty())
        return;
    frame.SetWidth(source.Width());
    frame.SetHeight(source.Height());

    TBitmap& cached = frame.NewCachedBitmap();
    if (IsIndexedFormat(source.PixelFormat())) {
        cached.Assign(source);
    } else {
        auto reduced = ReduceForFrame(frame, source);
        cached.Swap(*reduced);
    }
    frame.AllocPixels();

    ReportProgress(frame, TProgressStage::Starting, 0);
    try {
        {
            TPixelFormat format = cached.PixelFormat();
            if (!IsIndexedFormat(format))
                format = TPixelFormat::Bit24;
            TDIBReader reader(cached, format);
            switch (format) {
            case TPixelFormat::Bit1: Read1BitRows(frame, reader); break;
            case TPixelFormat::Bit4: Read4BitRows(frame, reader); break;
            case TPixelFormat::Bit8: Read8BitRows(frame, reader); break;
            default: Read24BitRows(frame, reader); break;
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

// The graphic drawn at its own size at (0, 0) onto a new 24-bit picture filled with fill. Drawing
// leaves the graphic as it was; only the platform's signature asks for a mutable one.
std::unique_ptr<TBitmap> DrawnBitmap(const TGraphic& graphic, TColor fill) {
    auto bitmap = std::make_unique<TBitmap>(graphic.Width(), graphic.Height(), TPixelFormat::Bit24);
    if (fill != kWhite)
        bitmap->Canvas().FillRect({0, 0, bitmap->Width(), bitmap->Height()}, fill);
    bitmap->Canvas().Draw(0, 0, const_cast<TGraphic&>(graphic));
    return bitmap;
}

std::unique_ptr<TBitmap> CopiedBitmap(const TGraphic& graphic) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(graphic);
    return bitmap;
}

// Icons and metafiles are drawn, falling back on the platform copy; other graphics the other way
// round. An abort is never retried.
std::unique_ptr<TBitmap> BitmapOf(const TGraphic& graphic, bool drawFirst) {
    if (!drawFirst) {
        try {
            return CopiedBitmap(graphic);
        } catch (const EAbort&) {
            throw;
        } catch (const Exception&) {
            return DrawnBitmap(graphic, kWhite);
        }
    }
    try {
        return DrawnBitmap(graphic, kWhite);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception&) {
        // When the copy fails as well, the drawing's failure is the one worth showing: the copy's
        // only says that a bitmap cannot take this kind of graphic.
        const std::exception_ptr drawFailure = std::current_exception();
        try {
            return CopiedBitmap(graphic);
        } catch (const Exception&) {
            std::rethrow_exception(drawFailure);
        }
    }
}

// Drawn once on white and once on black, the pixels the metafile paints agree and XOR to black;
// the pixels it leaves alone come out white and mark the transparent area.
std::unique_ptr<TBitmap> MetafileMask(const TMetafile& metafile) {
    auto mask = DrawnBitmap(metafile, kWhite);
    const auto onBlack = DrawnBitmap(metafile, kBlack);
    const TRect whole{0, 0, mask->Width(), mask->Height()};
    mask->Canvas().CopyBitmap(whole, *onBlack, whole, TCopyMode::SrcInvert);
    return mask;
}

void ImportOtherGraphic(TGIFSubImage& frame, const TGraphic& source) {
    frame.Reset();
    if (source.Empty())
        return;
    const auto* icon = dynamic_cast<const TIcon*>(&source);
    const auto* metafile = dynamic_cast<const TMetafile*>(&source);
    auto bitmap = BitmapOf(source, icon || metafile);
    ImportBitmap(frame, *bitmap);
    bitmap.reset();
    if (icon) {
        auto mask = std::make_unique<TBitmap>();
        mask->Assign(icon->Mask());
        ImportMask(frame, std::move(mask));
    } else if (metafile) {
        ImportMask(frame, MetafileMask(*metafile));
    }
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
            // The reduction of a deeper bitmap converts the caller's bitmap to 24 bits in place, as
            // the platform's own import does; the header asks callers not to hand over const ones.
            ImportBitmap(*this, const_cast<TBitmap&>(*bitmap));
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
