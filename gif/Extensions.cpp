// Extension kinds, their registries and the graphic control extension's rules.

#include <cstring>

#include "colour/GIFException.h"
#include "gif/Extensions.h"

// Copies the first 8 characters as AppName and the next 3 as AppCode; the twelfth element of a
// literal such as "NETSCAPE2.0" is its terminator and is dropped.
AppIdentifier AppIdentifier::FromText(const char (&text)[12]) {
    AppIdentifier identifier;
    std::memcpy(identifier.AppName.data(), text, 8);
    std::memcpy(identifier.AppCode.data(), text + 8, 3);
    return identifier;
}

// The extension belongs to the frame's document and keeps a reference to the frame, so the frame
// must outlive it.
TGIFExtension::TGIFExtension(TGIFSubImage& frame) : TGIFItem(frame.Document()), m_Frame(frame) {}

// The stream is not touched, and returning the class asked makes LookupClass's refinement loop
// stop at once.
const TGIFExtensionClass* TGIFExtension::KeepClass(const TGIFExtensionClass& asked, TStream&) { return &asked; }

namespace {

// Each instantiation is the Create pointer of one kind's class record.
template <typename T>
std::unique_ptr<TGIFExtension> Make(TGIFSubImage& frame) {
    return std::make_unique<T>(frame);
}

}  // namespace

// The record is a function-local static built on first call, so the registries can take its
// address while they are being filled.
const TGIFExtensionClass& TGIFGraphicControlExtension::StaticClass() {
    static const TGIFExtensionClass kClass{"TGIFGraphicControlExtension", kLabel, &Make<TGIFGraphicControlExtension>,
                                           &TGIFExtension::KeepClass};
    return kClass;
}

const TGIFExtensionClass& TGIFTextExtension::StaticClass() {
    static const TGIFExtensionClass kClass{"TGIFTextExtension", kLabel, &Make<TGIFTextExtension>,
                                           &TGIFExtension::KeepClass};
    return kClass;
}

const TGIFExtensionClass& TGIFCommentExtension::StaticClass() {
    static const TGIFExtensionClass kClass{"TGIFCommentExtension", kLabel, &Make<TGIFCommentExtension>,
                                           &TGIFExtension::KeepClass};
    return kClass;
}

const TGIFExtensionClass& TGIFApplicationExtension::StaticClass() {
    static const TGIFExtensionClass kClass{"TGIFApplicationExtension", kLabel, &Make<TGIFApplicationExtension>,
                                           &TGIFApplicationExtension::ResolveApplicationClass};
    return kClass;
}

// Application kinds share one refine step, so LookupClass calls it again on the refined class,
// reading on after the identifier; a payload whose first size byte is 3, as in the loop block,
// rewinds and returns the class asked, ending the loop.
const TGIFExtensionClass& TGIFAppExtNSLoop::StaticClass() {
    static const TGIFExtensionClass kClass{"TGIFAppExtNSLoop", kLabel, &Make<TGIFAppExtNSLoop>,
                                           &TGIFApplicationExtension::ResolveApplicationClass};
    return kClass;
}

const TGIFExtensionClass& TGIFUnknownAppExtension::StaticClass() {
    static const TGIFExtensionClass kClass{"TGIFUnknownAppExtension", kLabel, &Make<TGIFUnknownAppExtension>,
                                           &TGIFApplicationExtension::ResolveApplicationClass};
    return kClass;
}

// Only the first control extension made for a frame becomes its ControlExt; later ones do not
// replace it.
TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage& frame) : TGIFExtension(frame) {
    if (!frame.ControlExt()) frame.SetControlExt(this);
}

// The frame's transparency is cleared for any transparent block, even one that is not the frame's
// ControlExt.
TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    if (IsTransparent()) Frame().SetHasTransparency(false);
    if (Frame().ControlExt() == this) Frame().SetControlExt(nullptr);
}

void TGIFGraphicControlExtension::SetTransparency(bool on) {
    // Only bit 0 changes; disposal and user-input bits keep their values.
    m_Control.ControlFlags = static_cast<uint8_t>(on ? m_Control.ControlFlags | 0x01 : m_Control.ControlFlags & ~0x01);
    Frame().SetHasTransparency(on);
    Frame().DropMask();  // the mask follows the transparency at the next rendering
}

void TGIFGraphicControlExtension::SetTransparentIndex(int index) {
    const TGIFColorMap& map = Frame().ActiveMap();
    // With an empty table no check is made; with 16 entries, index 20 warns and stores 0.
    if (map.EntryCount() > 0 && index >= map.EntryCount()) {
        ReportWarning(WarningSeverity, "Invalid color index");
        index = 0;
    }
    m_Control.TransparentIndex = static_cast<uint8_t>(index);
    Frame().DropMask();
}

void TGIFGraphicControlExtension::SetDisposalMethod(Disposal disposal) {
    // The disposal is shifted into bits 4-2 and masked to three bits: disposal 2 gives 0x08, while
    // 9 shifts to 36 and masks to 4, which reads back as 1.
    m_Control.ControlFlags =
        static_cast<uint8_t>((m_Control.ControlFlags & ~0x1C) | ((static_cast<int>(disposal) << 2) & 0x1C));
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage& frame) : TGIFApplicationExtension(frame) {
    // Reading overwrites Ident with the bytes found, so a block read as "ANIMEXTS1.0" keeps that
    // identity.
    Ident = AppIdentifier::FromText("NETSCAPE2.0");
}

void TExtensionList::Register(uint8_t label, const TGIFExtensionClass& extensionClass) {
    m_Entries.emplace_back(label, &extensionClass);
}

const TGIFExtensionClass* TExtensionList::ClassFor(uint8_t label) const {
    // The scan runs from the newest entry, so a later registration of a label hides earlier ones.
    for (auto it = m_Entries.rbegin(); it != m_Entries.rend(); ++it)
        if (it->first == label) return it->second;
    return nullptr;
}

void TAppExtensionList::Register(const AppIdentifier& identifier, const TGIFExtensionClass& extensionClass) {
    m_Entries.emplace_back(identifier, &extensionClass);
}

const TGIFExtensionClass* TAppExtensionList::ClassFor(const AppIdentifier& identifier) const {
    for (auto it = m_Entries.rbegin(); it != m_Entries.rend(); ++it)
        if (it->first == identifier) return it->second;
    return nullptr;
}

TExtensionList& ExtensionRegistry() {
    // Filled once on first use; the static initialisation of a local runs only once even if
    // several threads call.
    static TExtensionList registry = [] {
        TExtensionList list;
        list.Register(TGIFTextExtension::kLabel, TGIFTextExtension::StaticClass());
        list.Register(TGIFGraphicControlExtension::kLabel, TGIFGraphicControlExtension::StaticClass());
        list.Register(TGIFCommentExtension::kLabel, TGIFCommentExtension::StaticClass());
        list.Register(TGIFApplicationExtension::kLabel, TGIFApplicationExtension::StaticClass());
        return list;
    }();
    return registry;
}

TAppExtensionList& AppExtensionRegistry() {
    static TAppExtensionList registry = [] {
        TAppExtensionList list;
        list.Register(AppIdentifier::FromText("NETSCAPE2.0"), TGIFAppExtNSLoop::StaticClass());
        // Both identifiers map to the same loop class, so their payloads are read the same way.
        list.Register(AppIdentifier::FromText("ANIMEXTS1.0"), TGIFAppExtNSLoop::StaticClass());
        return list;
    }();
    return registry;
}
