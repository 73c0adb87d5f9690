#pragma once

/// Registers the interfaces "MvQuality" and "MvVolume" of the video view's
/// pickers.
void registerMvPickerInterfaces();
