#pragma once
// GIF documents on the system clipboard: the "GIF Image" format travels as the MIME type
// image/gif holding the whole GIF stream, beside a plain image for other programs.

#include "gif/GIFImage.h"

class QClipboard;

inline constexpr const char* kGifMimeType = "image/gif";

// Puts the document on the clipboard (nothing for an empty document). GIFException "Failed to
// store GIF on clipboard" when there is no clipboard or it does not take the data.
void CopyToClipboard(TGIFImage& document, QClipboard* clipboard = nullptr);

// Whether the clipboard holds a GIF stream or an image a document can be made from.
bool ClipboardHasPicture(QClipboard* clipboard = nullptr);

// Replaces the document by the clipboard's GIF stream, or else by its image as one frame;
// GIFException "Unsupported clipboard format" when it holds neither. The reader's failures pass on.
void PasteFromClipboard(TGIFImage& document, QClipboard* clipboard = nullptr);
