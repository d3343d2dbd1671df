#pragma once
// The preview pane of the picture file dialogs and the player window: still pictures fitted into
// the pane, animated GIFs played by the codec's painters, stretched into it and looping as their
// looping extension says. The GIF is read on a worker thread; a new file, or closing the pane,
// ends the painter and the reading first.

#include <QLabel>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/Bitmap.h"
#include "platform/Types.h"

class TGIFImage;

class PicturePreview : public QLabel {
public:
    // side: the pane's width and height in pixels. repeatForever plays every GIF without end.
    PicturePreview(int side, bool repeatForever, QWidget* parent = nullptr);
    ~PicturePreview() override;
    PicturePreview(const PicturePreview&) = delete;
    PicturePreview& operator=(const PicturePreview&) = delete;

    // Shows the file; nothing for a file that cannot be read.
    void ShowFile(const QString& path);
    // Ends any animation and reading; the pane goes blank.
    void Clear();

    // For tests: a painter plays, and how many frames it has painted.
    bool Playing() const;
    int PaintedFrames() const { return m_PaintedFrames; }
    // The file being read on the worker thread, if any.
    bool Reading() const { return m_Reader.joinable() && !m_ReaderDone; }

private:
    void StopReading();
    void Play(std::shared_ptr<TGIFImage> document, uint64_t generation);
    void ShowStill(const QString& path);
    void ScheduleRedraw();
    void Redraw();

    int m_Side;
    bool m_RepeatForever;
    uint64_t m_Generation = 0;
    std::thread m_Reader;
    std::shared_ptr<std::atomic<bool>> m_Cancel;
    std::atomic<bool> m_ReaderDone{true};
    // The canvas the painter's composite is copied onto, and where the animation goes in it.
    TBitmap m_Canvas;
    TRect m_Area;
    std::shared_ptr<TGIFImage> m_Document;
    bool m_RedrawQueued = false;
    int m_PaintedFrames = 0;
};
