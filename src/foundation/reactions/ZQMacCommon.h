#pragma once

/// System-version and menu-bar switches.
class ZQMacCommon {
public:
    ZQMacCommon() = delete;

    /// YES from system version 10.16 (11) on: major above 10, or 10 with a
    /// minor above 15.
    static bool isBigSur();
    /// Always YES: the menu-bar item takes its current form.
    static bool isStatusBarItemTest() { return true; }
};
