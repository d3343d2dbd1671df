#pragma once
// The frame decoder's stateless parts, now in files of their own; new code includes those.

#include "gif/FrameLimits.h"
#include "gif/Interlace.h"
