#pragma once
// The program's fixed texts and tags.

inline constexpr const char* kApplicationTitle = "Morvanequorlet转换器";
inline constexpr const char* kWindowCaption = "Morvanequorlet转换器 ver:1.13";
inline constexpr const char* kAboutProductLine = "Morvanequorlet转换器";
inline constexpr const char* kAboutVersionLine = "(Ver1.13 2020-04-12)";
inline constexpr const char* kProjectLine = "Pictamber · GIF 制作与分解";

inline constexpr const char* kSettingsFileName = "Pictamber.ini";
inline constexpr const char* kSingleInstanceName = "orvent_framlet_1";

// Components with this tag stay out of the settings file.
inline constexpr int kSettingsSkipTag = 1;
// The header buttons' tag.
inline constexpr int kHeaderTag = 99;
