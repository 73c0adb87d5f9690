#pragma once

// Records of the downloader go under one module.
inline constexpr const char* kDownloaderLogModule = "Downloader";
