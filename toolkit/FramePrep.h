#pragma once
// Turning one listed picture into a finished frame: load, fit, text mark, picture mark.

#include <string>

#include "platform/Bitmap.h"
#include "toolkit/Font.h"
#include "toolkit/Watermark.h"

// The settings panel's values that shape every frame, read from the controls when needed.
struct FrameOptions {
    int SizeMode = 0;  // 0 "原尺寸" .. 4
    int CustomWidth = 320;
    int CustomHeight = 240;
    int DefaultDelay = 1000;   // milliseconds
    int TransparencyMode = 0;  // 0 "不透明" .. 3
    bool ClearBackground = true;
    bool TextMarkOn = false;
    int TextMarkPosition = 4;  // item of the position grid, "中间"
    std::string TextMarkText;
    TFont TextMarkFont;
    bool PictureMarkOn = false;
    int PictureMarkPosition = 4;
    std::string PictureMarkPath;
};

// The position code of an item of the 3 x 3 grid read row by row: (i mod 3) x 3 + (i div 3).
// Items outside 0..8 (no item chosen) place the mark in the middle.
MarkPosition GridMarkPosition(int item);

// Afterwards work is the finished frame: frameWidth x frameHeight, 24 bits per pixel. Failures of
// loading, fitting and the watermark's load pass to the caller; a watermark path that names no
// file is skipped silently.
void PrepareFrame(const std::string& path, int frameWidth, int frameHeight, TBitmap& work,
                  const FrameOptions& options);

// The two steps of PrepareFrame. The first touches only the picture and its file, so it may run on
// any thread; the marks draw text through Qt and stay on the caller's thread.
void LoadFittedPicture(const std::string& path, int frameWidth, int frameHeight, TBitmap& work);
void DrawFrameMarks(TBitmap& work, const FrameOptions& options);
