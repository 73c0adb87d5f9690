#pragma once

/// Registers the "Content" interface unless one is registered already: its
/// initial (and only) object is a window controller whose window is a
/// `ContentWindow`.
void registerContentStoryboard();
