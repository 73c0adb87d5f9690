#pragma once

#include "lyrics/lookup/LyricRequestServices.h"

/// What the shell gives the lyric requests: the lyric folder, and the
/// downloader's plain HTTP download into it.
LyricRequestServices shellLyricServices();
