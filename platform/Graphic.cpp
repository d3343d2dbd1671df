/*
 * Implements the graphic base class's file and notification helpers and the picture container with
 * its process-wide registry of file kinds. A picture loads a file through the newest registry
 * factory whose extension matches, then lets the new graphic read the file. Assignment copies a
 * graphic through a registered factory whose product has the same class name. The registry is a
 * function-local static guarded by its mutex, and FileFormats hands out a copy.
 */
#include "platform/Graphic.h"

#include <algorithm>
#include <cctype>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Icon.h"
#include "platform/MappedFile.h"
#include "platform/Metafile.h"
#include "platform/Stream.h"

void TGraphic::SaveToFile(const std::string& path) const {
    TFileStream stream(path, TFileMode::Create);
    SaveToStream(stream);
}

void TGraphic::LoadFromFile(const std::string& path) {
    TMappedFileStream stream(path);
    LoadFromStream(stream);
    // Readers that use the mapping's bytes directly never see a cut-short file through Read, so it
    // is checked once after loading.
    stream.CheckUnchanged();
}

void TGraphic::SetTransparent(bool value) {
    // Setting the current value again fires no change notification.
    if (value == m_Transparent) return;
    m_Transparent = value;
    Changed();
}

// The cast only lets this graphic be passed as the non-const sender the event type takes.
void TGraphic::Changed() const { Changed(const_cast<TGraphic&>(*this)); }

void TGraphic::Changed(TObject& sender) const {
    if (OnChange) OnChange(sender);
}

void TGraphic::Progress(TObject& sender, TProgressStage stage, int percent, bool redrawNow, const TRect& rect,
                        const std::string& message) const {
    if (OnProgress) OnProgress(sender, stage, percent, redrawNow, rect, message);
}

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash is a directory's, so "a.d/file" gives "" while "pic.tar.bmp"
    // gives "bmp"; only '/' counts as a separator.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

// The registry of file kinds; the codec adds "GIF" at its set-up.
struct FormatRegistry {
    std::mutex Lock;
    std::vector<TFileFormat> Formats;

    FormatRegistry() {
        Formats.push_back({"BMP", "Bitmaps", [] { return std::make_unique<TBitmap>(); }});
        Formats.push_back({"ICO", "Icons", [] { return std::make_unique<TIcon>(); }});
        Formats.push_back({"WMF", "Metafiles", [] { return std::make_unique<TMetafile>(); }});
        Formats.push_back({"EMF", "Enhanced Metafiles", [] { return std::make_unique<TMetafile>(); }});
    }
};

FormatRegistry& Registry() {
    static FormatRegistry registry;
    return registry;
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    m_Graphic = std::move(graphic);
    if (OnChange) OnChange(*this);
}

int TPicture::Width() const { return m_Graphic ? m_Graphic->Width() : 0; }
int TPicture::Height() const { return m_Graphic ? m_Graphic->Height() : 0; }

void TPicture::Assign(const TPersistent& source) {
    if (const auto* picture = dynamic_cast<const TPicture*>(&source)) {
        if (picture == this) return;
        if (!picture->m_Graphic) {
            SetGraphic(nullptr);
            return;
        }
        // Goes through the graphic branch below, so this picture gets its own new graphic rather
        // than sharing the source's.
        Assign(*picture->m_Graphic);
        return;
    }
    if (const auto* graphic = dynamic_cast<const TGraphic*>(&source)) {
        // A fresh graphic of the same kind, found through the registry by class name.
        std::unique_ptr<TGraphic> copy;
        // Every factory is called and its product dropped unless the class names match; the first
        // match in registration order wins, so a metafile is copied through the WMF factory.
        for (const TFileFormat& format : FileFormats()) {
            auto candidate = format.Factory();
            if (candidate->ClassName() == graphic->ClassName()) {
                copy = std::move(candidate);
                break;
            }
        }
        // No registered kind makes this class, so the source's AssignTo decides, and by default it
        // throws EConvertError.
        if (!copy) {
            TPersistent::Assign(source);
            return;
        }
        copy->Assign(*graphic);
        SetGraphic(std::move(copy));
        return;
    }
    TPersistent::Assign(source);
}

void TPicture::LoadFromFile(const std::string& path) {
    const std::string extension = ExtensionOf(path);
    TGraphicFactory factory;
    {
        FormatRegistry& registry = Registry();
        std::lock_guard lock(registry.Lock);
        const std::string key = Upper(extension);
        // Searching from the back makes the latest registration win: registering "bmp" again
        // shadows the built-in BMP factory.
        for (auto it = registry.Formats.rbegin(); it != registry.Formats.rend(); ++it)
            if (it->Extension == key) {
                factory = it->Factory;
                break;
            }
    }
    // The message keeps the extension as written; a path without one reads "(.)".
    if (!factory) throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
    std::unique_ptr<TGraphic> graphic = factory();
    graphic->LoadFromFile(path);
    // The picture's graphic is replaced only after loading succeeds, so a failing file leaves the
    // current one in place.
    SetGraphic(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& path) const {
    if (!m_Graphic) throw EInvalidGraphicOperation("The picture is empty");
    m_Graphic->SaveToFile(path);
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicFactory factory) {
    FormatRegistry& registry = Registry();
    std::lock_guard lock(registry.Lock);
    registry.Formats.push_back({Upper(extension), description, std::move(factory)});
}

void TPicture::UnregisterFileFormat(const std::string& extension) {
    FormatRegistry& registry = Registry();
    std::lock_guard lock(registry.Lock);
    const std::string key = Upper(extension);
    // Removes every entry with that extension, built-in ones included.
    std::erase_if(registry.Formats, [&](const TFileFormat& f) { return f.Extension == key; });
}

std::vector<TFileFormat> TPicture::FileFormats() {
    FormatRegistry& registry = Registry();
    std::lock_guard lock(registry.Lock);
    return registry.Formats;
}
