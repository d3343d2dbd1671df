#pragma once
// The GIF document model: a document (TGIFImage) owns its header (logical screen and global
// table) and its frames (TGIFSubImage); a frame owns its local table, its pixel indices and the
// extensions that precede its image in the file.
//
// Ownership: a list owns its items. An item destroyed directly first detaches itself from its
// list, so destroying it directly or through the list gives the same result.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gif/ColorMap.h"
#include "gif/FramePixels.h"
#include "gif/GIFTypes.h"
#include "gif/Painter.h"
#include "platform/Bitmap.h"
#include "platform/Graphic.h"

class TGIFImage;
class TGIFSubImage;
class TGIFExtension;
class TGIFGraphicControlExtension;
class TGIFList;
class TStream;

// Base of every block object; knows its document.
class TGIFItem : public TPersistent {
public:
    explicit TGIFItem(TGIFImage* document) : m_Document(document) {}
    ~TGIFItem() override;
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;

    std::string ClassName() const override { return "TGIFItem"; }
    TGIFImage* Document() const { return m_Document; }

    virtual GifVersion RequiredVersion() const { return GifVersion::V87a; }
    // Forwards to the document's warning routine with this item as sender.
    virtual void ReportWarning(int severity, const std::string& text);
    virtual void SaveToStream(TStream& stream) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    // Creates (or truncates) the file and writes the item.
    void WriteToFile(const std::string& path);
    void ReadFromFile(const std::string& path);

private:
    friend class TGIFList;
    TGIFImage* m_Document;
    TGIFList* m_List = nullptr;  // the list that owns this item, if any
};

// An ordered list that owns its items.
class TGIFList : public TPersistent {
public:
    explicit TGIFList(TGIFImage* document) : m_Document(document) {}
    ~TGIFList() override;
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;

    std::string ClassName() const override { return "TGIFList"; }
    TGIFImage* Document() const { return m_Document; }

    int ItemCount() const { return static_cast<int>(m_Items.size()); }
    TGIFItem* ItemAt(int index) const;
    int IndexOf(const TGIFItem* item) const;
    // Removes and destroys the item at index.
    void DeleteAt(int index);
    // Removes the item without destroying it; the caller takes it over (none when not in the list).
    std::unique_ptr<TGIFItem> Detach(TGIFItem* item);
    // Destroys every item, first to last.
    void Reset();

    virtual void ReportWarning(int severity, const std::string& text);
    // Writes every item in list order.
    virtual void SaveToStream(TStream& stream);

protected:
    int AppendItem(std::unique_ptr<TGIFItem> item);

private:
    TGIFImage* m_Document;
    std::vector<TGIFItem*> m_Items;  // owned; raw so that items can detach themselves
};

class TGIFImageList : public TGIFList {
public:
    using TGIFList::TGIFList;
    std::string ClassName() const override { return "TGIFImageList"; }
    TGIFSubImage* ItemAt(int index) const;
    // Returns the index of the appended frame.
    int Append(std::unique_ptr<TGIFSubImage> frame);
    std::unique_ptr<TGIFSubImage> Detach(TGIFSubImage* frame);
    // Reads frames up to the trailer.
    void LoadFromStream(TStream& stream, TGIFImage& document);
    // The pixel bytes of the frames held, kept as they are read so that checking the document's
    // limit for each new frame does not walk all the frames before it.
    uint64_t HeldPixelBytes() const;

private:
    // While LoadFromStream runs: the pixel bytes of the frames read so far.
    std::optional<uint64_t> m_LoadedPixelBytes;
};

class TGIFExtensionList : public TGIFList {
public:
    using TGIFList::TGIFList;
    std::string ClassName() const override { return "TGIFExtensionList"; }
    TGIFExtension* ItemAt(int index) const;
    int Append(std::unique_ptr<TGIFExtension> extension);
    std::unique_ptr<TGIFExtension> Detach(TGIFExtension* extension);
    // Reads the extensions that stand before a frame's image.
    void LoadFromStream(TStream& stream, TGIFSubImage& frame);
};

// The global table; its pixels are those of every frame that uses it.
class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFImage& owner) : m_Owner(owner) {}
    std::string ClassName() const override { return "TGIFGlobalColorMap"; }
    TGIFImage& Owner() const { return m_Owner; }

    void ReportWarning(int severity, const std::string& text) const override;
    void CountUse(TColorUseTable& counts) const override;
    void RemapPixels(const TColorRemap& map) override;
    bool SortByUse() override;
    void NotifyChanged() override;

private:
    TGIFImage& m_Owner;
};

// A frame's own table; its pixels are the frame's.
class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage& owner) : m_Owner(owner) {}
    std::string ClassName() const override { return "TGIFLocalColorMap"; }
    TGIFSubImage& Owner() const { return m_Owner; }

    void ReportWarning(int severity, const std::string& text) const override;
    void CountUse(TColorUseTable& counts) const override;
    void RemapPixels(const TColorRemap& map) override;
    bool SortByUse() override;
    void NotifyChanged() override;

private:
    TGIFSubImage& m_Owner;
};

// The header: the logical screen and the global table.
class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* document);
    std::string ClassName() const override { return "TGIFHeader"; }

    ScreenDescriptor& Screen() { return m_Screen; }
    const ScreenDescriptor& Screen() const { return m_Screen; }
    TGIFGlobalColorMap& GlobalMap() { return m_GlobalMap; }
    const TGIFGlobalColorMap& GlobalMap() const { return m_GlobalMap; }

    // All 7 screen bytes and a copy of the global table.
    void CopyFrom(const TGIFHeader& other);
    // Recomputes ScreenFlags from the tables.
    void BeforeWrite();
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

private:
    ScreenDescriptor m_Screen;
    TGIFGlobalColorMap m_GlobalMap;
};

// One frame: image descriptor, local table, pixel indices (one byte each, rows top first, no
// padding) and the extensions that precede the image. The members are grouped by the file that
// implements them; those defined here go with Frame.cpp.
class TGIFSubImage : public TGIFItem {
public:
    // --- Frame.cpp: the record, the pixels, the tables, copies and the cached pictures.

    explicit TGIFSubImage(TGIFImage* document);
    ~TGIFSubImage() override;
    std::string ClassName() const override { return "TGIFSubImage"; }

    // Extensions destroyed, table emptied, pixels freed, size 0 x 0, no transparency.
    void Reset();
    // No pixels, or a width or height of 0.
    bool IsEmpty() const;

    const FrameDescriptor& Descriptor() const { return m_Descriptor; }
    // The raw record, for the reader and for copies; Place is the way to move or resize a frame.
    FrameDescriptor& MutableDescriptor() { return m_Descriptor; }
    int Left() const { return m_Descriptor.FrameLeft; }
    int Top() const { return m_Descriptor.FrameTop; }
    int Width() const { return m_Descriptor.FrameWidth; }
    int Height() const { return m_Descriptor.FrameHeight; }
    // Stores the position and size (low 16 bits each). A new size frees the cached pictures and
    // gives all-zero pixels; the logical screen grows to hold the frame, with warnings when it
    // already had a size.
    void Place(int left, int top, int width, int height);
    void SetLeft(int left) { Place(left, Top(), Width(), Height()); }
    void SetTop(int top) { Place(Left(), top, Width(), Height()); }
    void SetWidth(int width) { Place(Left(), Top(), width, Height()); }
    void SetHeight(int height) { Place(Left(), Top(), Width(), height); }
    TRect Area() const { return {Left(), Top(), Left() + Width(), Top() + Height()}; }
    // The frame's area mapped into target, which stands for the whole logical screen.
    TRect ScaledArea(const TRect& target) const;
    bool InterlaceFlag() const { return (m_Descriptor.FrameFlags & FrameFlagBits::Interlaced) != 0; }

    // The pixels: Width() x Height() indices, rows top first without padding. A frame holds only
    // what its data delivered: the rest, the fill, is made when the whole buffer is asked for
    // (Pixels, RowPointer). A frame read from a file, or coded for writing, keeps its image data
    // instead of its pixels when that is smaller, and decodes it whenever its pixels are read; the
    // document keeps the last few decoded. Asking for the whole buffer takes the pixels back.

    // The whole buffer, made on first request; none when the frame has no pixels.
    uint8_t* Pixels();
    // Width() x Height() when the frame has pixels, held, kept as image data or still to be made;
    // 0 otherwise.
    uint32_t PixelBytes() const { return m_PixelBytes; }
    // What the frame itself takes in memory now: the pixels it holds, or its image data.
    uint32_t HeldBytes() const;
    // Whether the frame keeps its image data instead of its pixels.
    bool KeepsImageData() const { return m_Coded != nullptr; }
    // The indices for reading, decoded now when the frame keeps its image data. Changes nothing, so
    // threads may read a frame that nothing else changes; decoded pixels live as long as the view.
    TFrameIndices Indices() const;
    // Row row's Width() indices: a pointer into the held pixels, or scratch (Width() bytes) filled
    // with them. For more than a row of a frame that keeps its image data, Indices looks the
    // decoded pixels up once instead of for every row.
    const uint8_t* ReadRow(int row, uint8_t* scratch) const;
    // Adds how often each index occurs, the fill's included, to counts.
    void CountIndices(TColorUseTable& counts) const;
    // Whether any pixel holds index.
    bool UsesIndex(uint8_t index) const;
    // Every index, the fill's included, through map.
    void RemapIndices(const TColorRemap& map);
    // Pixels of Width() x Height() zero bytes (none for an empty area), made when asked for.
    void AllocPixels();
    void ReleasePixels();
    // AllocPixels when there are no pixels; GIFException "Image is empty" when the area is empty.
    void RequirePixels();
    // GIFException "Invalid pixel coordinates" outside the frame.
    uint8_t* RowPointer(int row);
    uint8_t PixelAt(int x, int y);

    TGIFLocalColorMap& LocalMap() { return m_LocalMap; }
    const TGIFLocalColorMap& LocalMap() const { return m_LocalMap; }
    // The local table when it has entries, else the global table when it has entries, else the
    // local table.
    TGIFColorMap& ActiveMap();
    const TGIFColorMap& ActiveMap() const;
    int BitDepth() const { return m_LocalMap.BitDepth(); }
    int ResolutionBits() const { return m_LocalMap.BitDepth() - 1; }

    TGIFExtensionList& ExtList() { return m_ExtList; }
    const TGIFExtensionList& ExtList() const { return m_ExtList; }
    // The first graphic control extension created for the frame; not owned.
    TGIFGraphicControlExtension* ControlExt() const { return m_ControlExt; }
    void SetControlExt(TGIFGraphicControlExtension* extension) { m_ControlExt = extension; }
    bool HasTransparency() const { return m_HasTransparency; }
    void SetHasTransparency(bool value) { m_HasTransparency = value; }

    GifVersion RequiredVersion() const override;

    // Copies another frame (recreating its extensions as a write and a read would); the logical
    // screen is not touched.
    void CopyFrom(const TGIFSubImage& source);

    // Cached pictures: the imported or rendered bitmap, the transparency mask and the palette.
    TBitmap* CachedBitmap() const { return m_CachedBitmap.get(); }
    // The existing cached bitmap, or a new empty one.
    TBitmap& NewCachedBitmap();
    void DropCachedBitmap();
    TBitmap* CachedMask() const { return m_CachedMask.get(); }
    void SetCachedMask(std::unique_ptr<TBitmap> mask) { m_CachedMask = std::move(mask); }
    bool MaskPending() const { return m_MaskPending; }
    void SetMaskPending(bool value) { m_MaskPending = value; }
    // Frees the mask; the next rendering builds it again.
    void DropMask();
    // The palette for rendering this frame.
    TPalette FramePalette();
    void SetFramePalette(const TPalette& palette);

    // --- Import.cpp: pictures brought in from the platform.

    // Imports a platform bitmap, picture or other graphic. Bitmaps of 1, 4 or 8 bits keep their
    // colour table and indices; deeper ones are reduced with the document's Reduction, Dithering and
    // ReductionDepth, which converts the caller's bitmap in place to 24 bits per pixel (unless the
    // reduction is off), so a bitmap defined const must not be handed over. Icons and metafiles are
    // drawn into a bitmap and get a transparency mask from their transparent area; other graphics
    // are copied into one. GIFException "Color table overflow" for a picture of more than 256
    // colours read unreduced.
    void CopyFrom(const TPersistent& source);
    void Assign(const TPersistent& source) override { CopyFrom(source); }

    // --- Render.cpp: the frame drawn.

    // The frame as an 8-bit picture with the frame's palette, rendered on first request and cached;
    // none for an empty frame.
    TBitmap* FrameBitmap();
    // Renders again when the mask is due; true when the frame has a mask.
    bool EnsureMask();
    bool HasMaskBitmap() { return EnsureMask(); }
    // Draws the frame into rect, which stands for the whole logical screen: scaled, or tiled at its
    // own size; through its mask when transparent is asked.
    void DrawOn(TCanvas& canvas, const TRect& rect, bool tile, bool transparent);
    // The bitmap takes a copy of the rendered frame.
    void CopyIntoBitmap(TBitmap& bitmap);

    // --- Writer.cpp: the frame written.

    // Recomputes FrameFlags from the local table.
    void BeforeWrite();
    void SaveToStream(TStream& stream) override;
    // Codes the pixels (minimum code size, sub-blocks, terminator).
    void Encode(TStream& stream);
    // For a frame that is mostly to be written: codes the pixels now, keeps the codes and releases
    // the pixels, so that a long animation holds its coded size instead of its pixels. Encode then
    // writes the kept codes, unless the table depth, the coding or the row order has changed since;
    // the pixels are then decoded from the codes and coded again. A frame without pixels stays as
    // it is.
    void ReleasePixelsForWriting();
    // As ReleasePixelsForWriting, with the image data already coded from the frame's pixels by
    // TLZWEncoder::Encode at bitDepth and colorLimit, rows in order, so that the pixels are not
    // coded twice. Data coded for other parameters than the frame's is not taken.
    void KeepCodedPixels(std::vector<uint8_t> bytes, int bitDepth, int colorLimit);

    // --- Reader.cpp and Decoder.cpp: the frame read.

    void LoadFromStream(TStream& stream) override;
    // Decodes the image data that follows the descriptor and local table, with its warnings; the
    // frame then keeps the data or the pixels, whichever is smaller.
    void Decode(TStream& stream);

private:
    // The image data kept instead of the pixels: the minimum code size, the data sub-blocks and
    // their terminator, as read or as coded, with what the codes depend on.
    struct CodedPixels {
        std::vector<uint8_t> Bytes;
        int BitDepth = 0;
        int ColorLimit = 0;
        CodingKind Coding = CodingKind::Lzw;
        // The codes give the rows in interlaced order.
        bool Interlaced = false;
        // Coded by Encode for the parameters above, so they may be written as they are; data read
        // from a file is coded again, so that what is written does not depend on who wrote it.
        bool Writable = false;
        // What the pixels the codes do not reach hold.
        uint8_t Fill = 0;
    };

    FrameDescriptor m_Descriptor;
    TGIFLocalColorMap m_LocalMap;
    TGIFExtensionList m_ExtList;
    // Makes the whole buffer from the held pixels and the fill.
    void MakeWhole();
    // Decodes the kept image data into pixels the frame holds itself, for good.
    void TakeBackPixels();
    // Keeps codes instead of the pixels; the decoded pixels, when there are some, go to the
    // document's cache.
    void KeepCodes(std::shared_ptr<const CodedPixels> codes, std::shared_ptr<TDecodedPixels> decoded);
    static std::shared_ptr<TDecodedPixels> DecodeCodes(const CodedPixels& codes, int width, int height);

    TPixelBuffer m_Pixels;
    uint32_t m_PixelBytes = 0;
    // The first m_HeldBytes pixels, in the order the data delivers them (interlaced order while
    // m_DataOrder), are held; the others are m_Fill.
    uint32_t m_HeldBytes = 0;
    uint8_t m_Fill = 0;
    bool m_DataOrder = false;
    TGIFGraphicControlExtension* m_ControlExt = nullptr;
    bool m_HasTransparency = false;
    std::unique_ptr<TBitmap> m_CachedBitmap;
    std::unique_ptr<TBitmap> m_CachedMask;
    bool m_MaskPending = true;
    TPalette m_PaletteHandle;
    // Kept instead of the pixels; shared by copies, as it never changes.
    std::shared_ptr<const CodedPixels> m_Coded;
};

// The trailer; exists only while a document is written or read.
class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    std::string ClassName() const override { return "TGIFTrailer"; }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
};

// The clipboard formats of a document: the whole GIF stream under the format registered as
// "GIF Image", and the rendered composite as a bitmap for other programs.
inline constexpr const char* kGifClipboardFormat = "GIF Image";
inline constexpr const char* kBitmapClipboardFormat = "Bitmap";
struct TClipboardData {
    std::vector<uint8_t> GifStream;
    std::unique_ptr<TBitmap> Bitmap;
};

using TGIFWarningHandler = std::function<void(TObject& sender, int severity, const std::string& text)>;

// The document; also a platform graphic registered for the extension "GIF".
class TGIFImage : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    std::string ClassName() const override { return "TGIFImage"; }

    TGIFImageList& Frames() { return m_Frames; }
    const TGIFImageList& Frames() const { return m_Frames; }
    TGIFHeader& HeaderPart() { return m_Header; }
    const TGIFHeader& HeaderPart() const { return m_Header; }
    TGIFGlobalColorMap& GlobalMap() { return m_Header.GlobalMap(); }

    // Settings.
    uint16_t DrawFlags = DrawFlags::Default;
    ReduceMode Reduction = ReduceMode::QuantizedPlusSystem20;
    int ReductionDepth = 8;
    DitherKind Dithering = DitherKind::FloydSteinberg;
    CodingKind Coding = CodingKind::Lzw;
    // Lossy LZW coding of the frames, 0 (lossless) to 200; see TLZWEncoder::SetLossy.
    int Lossy = 0;
    TGIFWarningHandler WarningHandler;
    int PainterPriority = 3;
    int SpeedPercent = 100;
    int PinnedFrame = -1;
    TColor BackdropColor = 0x1FFFFFFF;
    // Called by every painter of the document on the user-interface thread, with the painter as
    // sender; copied into a painter when it is made.
    TPainterEvent StartPaintHandler, FramePaintHandler, AfterPaintHandler, LoopHandler, EndPaintHandler;
    // The clock painters time their delays with; none: the system's. Must outlive the painters.
    TPainterClock* PainterClock = nullptr;

    // Stops every painter, then no frames, empty global table, screen 0 x 0, no cached pictures.
    void Reset();
    // Adds a frame made from a platform graphic (see TGIFSubImage::CopyFrom); returns its index.
    // Fails with GIFException "Object type not supported for operation" for anything that is not
    // a graphic.
    int AddFrame(const TPersistent& source);
    // Appends that very frame.
    int AddFrame(std::unique_ptr<TGIFSubImage> frame);

    // The first frame that needs 89a decides; 87a otherwise; Unknown without frames.
    GifVersion RequiredVersion() const;
    // The largest bit depth of the global table and every local table.
    int BitDepth() const;
    // The largest (bit depth - 1) of every table; -1 when all are empty.
    int ResolutionBits() const;
    TColor BackgroundColorValue() const;
    bool WantsDither() const;

    bool Empty() const override { return m_Frames.ItemCount() == 0; }
    int Width() const override { return m_Header.Screen().ScreenWidth; }
    int Height() const override { return m_Header.Screen().ScreenHeight; }
    // GIFException "Image width too small for contained frames" (height likewise) when a frame
    // would reach beyond the new size.
    void SetWidth(int width) override;
    void SetHeight(int height) override;

    TPalette Palette() const override;
    void SetPalette(const TPalette& palette) override;
    bool Equals(const TGIFImage& other) const { return this == &other; }

    // Copies a document (CopyFrom), or starts over with one frame imported from another graphic;
    // a source that no frame can take is left to assign itself (EConvertError when it cannot).
    void Assign(const TPersistent& source) override;
    void CopyFrom(const TGIFImage& source);

    // Draws the pinned or first frame; a document of several frames plays as an animation while
    // DrawFlags::Animate is set (see TGIFPainter). Nothing happens while the document is already
    // drawing.
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Drawing() const { return m_Drawing; }
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;

    // Nothing for an empty document; otherwise the GIF stream and a copy of the composite.
    void SaveToClipboardFormat(TClipboardData& data);
    // format kGifClipboardFormat reads data.GifStream; kBitmapClipboardFormat takes data.Bitmap
    // as the one frame; any other: GIFException "Unsupported clipboard format".
    void LoadFromClipboardFormat(const std::string& format, const TClipboardData& data);

    // Calls WarningHandler when one is set.
    virtual void ReportWarning(TObject& sender, int severity, const std::string& text);

    // The frames decoded last from the image data they keep.
    TDecodedFrames& DecodedFrames() const { return m_DecodedFrames; }

    TBitmap* CachedBitmap() const { return m_CachedBitmap.get(); }
    TBitmap& NewCachedBitmap();
    // Stops the active painter first.
    void DropCachedBitmap();
    // The first frame on the logical screen (rendered once and cached); none without frames.
    TBitmap* CompositeBitmap();

    // Animated drawing. A painter is made for canvas and area (none for a document without frames
    // or an empty area) and registered in slot and the painter list; a threaded one is returned not
    // yet running, one that is not threaded runs to its end at once and none is returned.
    TGIFPainter* CreatePainter(TGIFPainter** slot, TCanvas& canvas, uint16_t options, const TRect& area);
    TGIFPainter* ActivePainter() const;
    int PainterCount() const;
    // Ends the active painter (running synchronised paints meanwhile) and drops the composite.
    void StopDrawing();
    // Ends every painter of the document and drops the composite.
    void StopAllPainting();

    // While the document is read: counts bytes an extension keeps against the extensions' share
    // of the document; false, counting nothing, once that share is spent.
    bool HoldExtensionBytes(uint64_t bytes);
    // What the extensions of a document may keep of comments, texts and application data.
    static constexpr uint64_t kMostExtensionBytes = uint64_t{16} << 20;
    // Copies bitmap onto rect of canvas: stretched, or repeated at its own size with DrawFlags::Tile.
    void TileComposite(TCanvas& canvas, const TRect& rect, const TBitmap& bitmap);

protected:
    void AssignTo(TPersistent& target) const override;

private:
    friend class TGIFPainter;
    void DrawAnimated(TCanvas& canvas, const TRect& rect);
    // Joins and frees painters whose runs have ended.
    void ReapPainters();
    TPainterClock& PainterClockOrSystem() const;

    // The painter list is the one structure painter threads share with the document.
    mutable std::mutex m_PainterLock;
    std::vector<std::unique_ptr<TGIFPainter>> m_PainterList;
    std::vector<std::unique_ptr<TGIFPainter>> m_Retired;
    TGIFPainter* m_ActivePainter = nullptr;
    bool m_Drawing = false;
    // A stop from inside a painter's step left the composite for the next draw to drop.
    bool m_CompositeDropPending = false;

    uint64_t m_ExtensionBytes = 0;
    // Before the frames, which leave it as they go.
    mutable TDecodedFrames m_DecodedFrames;
    TGIFHeader m_Header;
    TGIFImageList m_Frames;
    mutable TPalette m_PaletteHandle;
    mutable bool m_InPaletteQuery = false;
    std::unique_ptr<TBitmap> m_CachedBitmap;
};

// Set when the screen shows 256 colours or fewer; frames are then rendered dithered.
bool PaletteDisplay();
void SetPaletteDisplay(bool value);

// The codec's process-wide set-up: while one exists, TPicture knows "GIF" as "GIF Image".
class TGIFCodec {
public:
    TGIFCodec();
    ~TGIFCodec();
    TGIFCodec(const TGIFCodec&) = delete;
    TGIFCodec& operator=(const TGIFCodec&) = delete;
};
