#pragma once

#include "lyrics/lookup/LyricRequestServices.h"

/// What the shell gives the lyric requests: the lyric folder, and a plain
/// HTTP download into it through the requester until the download manager
/// offers one.
LyricRequestServices shellLyricServices();
