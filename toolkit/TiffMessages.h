#pragma once
// libtiff, which Qt's TIFF plugin brings in, prints its errors and warnings on standard error
// under a name of the plugin's choosing. Its handlers are process-wide; this points them at a
// function that prints nothing, so that a damaged TIFF speaks through our own failure message
// only (Qt's reader reports the failure itself).

// Idempotent and thread-safe; call before Qt reads a TIFF. Does nothing where libtiff cannot be
// found in the process.
void SilenceTiffMessages();
