#pragma once
// The exit statuses of pictamber-cli, for every command.

inline constexpr int kExitLoaded = 0;       // done: loaded, written
inline constexpr int kExitFailed = 1;       // the file could not be read or written; nothing half-written
inline constexpr int kExitUsage = 2;        // the arguments were wrong; nothing was done
inline constexpr int kExitSignalBase = 128; // stopped by a signal: 128 + its number (130 Ctrl-C, 143 SIGTERM)
