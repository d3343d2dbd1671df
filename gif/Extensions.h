#pragma once
// Extension blocks of a frame, and the registries that pick an extension's class when reading.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

class TGIFExtension;

// A kind of extension: its label, how to make one and how to refine the kind from the bytes that
// follow the label (application extensions are refined by their identifier).
struct TGIFExtensionClass {
    const char* Name;
    uint8_t Label;
    std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage& frame);
    // The stream stands after the label. Returns the refined class, this class, or none.
    const TGIFExtensionClass* (*ResolveClass)(const TGIFExtensionClass& asked, TStream& stream);
};

// Base of the extension blocks; knows its frame.
class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage& frame);
    std::string ClassName() const override { return "TGIFExtension"; }

    TGIFSubImage& Frame() const { return m_Frame; }
    GifVersion RequiredVersion() const override { return GifVersion::V89a; }
    virtual uint8_t ExtensionLabel() const = 0;
    virtual const TGIFExtensionClass& Class() const = 0;

    // The class for the block whose label the stream stands on, or none; the stream is left
    // where it was unless it ended at the label.
    static const TGIFExtensionClass* LookupClass(TStream& stream);
    // The class step of the kinds that need no refinement: the class asked.
    static const TGIFExtensionClass* KeepClass(const TGIFExtensionClass& asked, TStream& stream);

protected:
    // 0x21 and the label.
    void WriteIntroducer(TStream& stream) const;
    // Reads and checks 0x21 and the label.
    void ReadIntroducer(TStream& stream);

private:
    TGIFSubImage& m_Frame;
};

// Delay, disposal and transparency (label 0xF9).
class TGIFGraphicControlExtension : public TGIFExtension {
public:
    static constexpr uint8_t kLabel = 0xF9;
    static const TGIFExtensionClass& StaticClass();

    // Becomes the frame's ControlExt when the frame has none yet; the creator appends it.
    explicit TGIFGraphicControlExtension(TGIFSubImage& frame);
    // Clears the frame's transparency when this block was transparent, and its ControlExt when it
    // was this block.
    ~TGIFGraphicControlExtension() override;
    std::string ClassName() const override { return "TGIFGraphicControlExtension"; }
    uint8_t ExtensionLabel() const override { return kLabel; }
    const TGIFExtensionClass& Class() const override { return StaticClass(); }

    ControlBlock& Control() { return m_Control; }
    const ControlBlock& Control() const { return m_Control; }

    bool IsTransparent() const { return (m_Control.ControlFlags & 0x01) != 0; }
    // Also sets the frame's transparency.
    void SetTransparency(bool on);
    int TransparentIndex() const { return m_Control.TransparentIndex; }
    // An index beyond a non-empty table of the frame is warned about ("Invalid color index") and
    // stored as 0.
    void SetTransparentIndex(int index);
    int DelayHundredths() const { return m_Control.DelayHundredths; }
    void SetDelayHundredths(int delay) { m_Control.DelayHundredths = static_cast<uint16_t>(delay); }
    bool WaitsForInput() const { return (m_Control.ControlFlags & 0x02) != 0; }
    // Bits 4-2 of the flags, 0 to 7.
    Disposal DisposalMethod() const { return static_cast<Disposal>((m_Control.ControlFlags >> 2) & 7); }
    void SetDisposalMethod(Disposal disposal);

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

private:
    ControlBlock m_Control;
};

// Plain text (label 0x01).
class TGIFTextExtension : public TGIFExtension {
public:
    static constexpr uint8_t kLabel = 0x01;
    static const TGIFExtensionClass& StaticClass();

    using TGIFExtension::TGIFExtension;
    std::string ClassName() const override { return "TGIFTextExtension"; }
    uint8_t ExtensionLabel() const override { return kLabel; }
    const TGIFExtensionClass& Class() const override { return StaticClass(); }

    std::vector<std::string> Lines;
    PlainTextBlock TextBlock;

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
};

// Comment (label 0xFE).
class TGIFCommentExtension : public TGIFExtension {
public:
    static constexpr uint8_t kLabel = 0xFE;
    static const TGIFExtensionClass& StaticClass();

    using TGIFExtension::TGIFExtension;
    std::string ClassName() const override { return "TGIFCommentExtension"; }
    uint8_t ExtensionLabel() const override { return kLabel; }
    const TGIFExtensionClass& Class() const override { return StaticClass(); }

    std::vector<std::string> Lines;

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
};

// Application extension (label 0xFF): an 11-byte identity and a payload of sub-blocks. The base
// kind is what the reader makes of a block it cannot refine; it has no payload of its own.
class TGIFApplicationExtension : public TGIFExtension {
public:
    static constexpr uint8_t kLabel = 0xFF;
    static const TGIFExtensionClass& StaticClass();
    // Refines the kind by the block size byte and identifier that follow the label.
    static const TGIFExtensionClass* ResolveApplicationClass(const TGIFExtensionClass& asked, TStream& stream);

    using TGIFExtension::TGIFExtension;
    std::string ClassName() const override { return "TGIFApplicationExtension"; }
    uint8_t ExtensionLabel() const override { return kLabel; }
    const TGIFExtensionClass& Class() const override { return StaticClass(); }

    AppIdentifier Ident;

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    // The sub-blocks after the identity, ending with 0x00. The base kind fails.
    virtual void WritePayload(TStream& stream);
    virtual void ReadPayload(TStream& stream);
};

// The looping extension ("NETSCAPE2.0", also read for "ANIMEXTS1.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    static const TGIFExtensionClass& StaticClass();

    explicit TGIFAppExtNSLoop(TGIFSubImage& frame);
    std::string ClassName() const override { return "TGIFAppExtNSLoop"; }
    const TGIFExtensionClass& Class() const override { return StaticClass(); }

    uint16_t LoopCount = 0;  // 0 = loop forever
    uint32_t BufferBytes = 0;

    void WritePayload(TStream& stream) override;
    void ReadPayload(TStream& stream) override;
};

// One raw data sub-block.
struct TGIFBlock {
    uint8_t BlockSize = 0;
    std::vector<uint8_t> BlockData;  // BlockSize bytes
    friend bool operator==(const TGIFBlock&, const TGIFBlock&) = default;
};

// Any other application extension, kept as its raw sub-blocks.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    static const TGIFExtensionClass& StaticClass();

    using TGIFApplicationExtension::TGIFApplicationExtension;
    std::string ClassName() const override { return "TGIFUnknownAppExtension"; }
    const TGIFExtensionClass& Class() const override { return StaticClass(); }

    std::vector<TGIFBlock> RawBlocks;

    void WritePayload(TStream& stream) override;
    void ReadPayload(TStream& stream) override;
};

// Label to extension class; a later registration of a label wins.
class TExtensionList {
public:
    void Register(uint8_t label, const TGIFExtensionClass& extensionClass);
    const TGIFExtensionClass* ClassFor(uint8_t label) const;

private:
    std::vector<std::pair<uint8_t, const TGIFExtensionClass*>> m_Entries;
};

// Application identifier (all 11 bytes) to extension class; a later registration wins.
class TAppExtensionList {
public:
    void Register(const AppIdentifier& identifier, const TGIFExtensionClass& extensionClass);
    const TGIFExtensionClass* ClassFor(const AppIdentifier& identifier) const;

private:
    std::vector<std::pair<AppIdentifier, const TGIFExtensionClass*>> m_Entries;
};

// The process-wide registries, filled with the built-in kinds on first use.
TExtensionList& ExtensionRegistry();
TAppExtensionList& AppExtensionRegistry();
