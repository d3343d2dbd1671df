#pragma once
// The graphic base class and the picture container with its registry of file kinds.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Palette.h"
#include "platform/Types.h"

class TCanvas;
class TStream;

enum class TProgressStage { Starting, Running, Ending };

using TNotifyEvent = std::function<void(TObject& sender)>;
using TProgressEvent = std::function<void(TObject& sender, TProgressStage stage, int percent,
                                          bool redrawNow, const TRect& rect, const std::string& message)>;

class TGraphic : public TPersistent {
public:
    std::string ClassName() const override { return "TGraphic"; }

    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int width) = 0;
    virtual void SetHeight(int height) = 0;

    // Draws the graphic into rect of the canvas, scaled to fill it.
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

    virtual void SaveToStream(TStream& stream) const = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    void SaveToFile(const std::string& path) const;
    void LoadFromFile(const std::string& path);

    virtual bool Transparent() const { return m_Transparent; }
    virtual void SetTransparent(bool value);

    virtual TPalette Palette() const { return {}; }
    virtual void SetPalette(const TPalette&) {}
    // Set when the graphic replaced its palette and the screen's palette must be realised again.
    bool PaletteModified() const { return m_PaletteModified; }
    void SetPaletteModified(bool value) { m_PaletteModified = value; }

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    // Fires the change notification with sender (this graphic when none is given).
    void Changed() const;
    void Changed(TObject& sender) const;
    void Progress(TObject& sender, TProgressStage stage, int percent, bool redrawNow, const TRect& rect,
                  const std::string& message) const;

private:
    bool m_Transparent = false;
    bool m_PaletteModified = false;
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

struct TFileFormat {
    std::string Extension;  // upper case, without the dot
    std::string Description;
    TGraphicFactory Factory;
};

// Holds one graphic of any registered kind.
class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    std::string ClassName() const override { return "TPicture"; }

    TGraphic* Graphic() const { return m_Graphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    int Width() const;
    int Height() const;

    void Assign(const TPersistent& source) override;

    // The graphic kind comes from the file's extension (case-insensitive); an unknown one fails with
    // EInvalidGraphic "Unknown picture file extension (.ext)".
    void LoadFromFile(const std::string& path);
    // EInvalidGraphicOperation when there is nothing to save.
    void SaveToFile(const std::string& path) const;

    // The process-wide registry of file kinds; the latest registration of an extension wins.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   TGraphicFactory factory);
    static void UnregisterFileFormat(const std::string& extension);
    static std::vector<TFileFormat> FileFormats();

    TNotifyEvent OnChange;

private:
    std::unique_ptr<TGraphic> m_Graphic;
};
