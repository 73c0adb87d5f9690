#pragma once

#include "mv/player/MvQuality.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

/// The music-video page controller as the video command, the play hot key
/// and the full-screen presentation use it, served by `MVViewController`.
///
/// Thread contract: main thread only.
class MVVideoController {
public:
    /// The page's entry of each quality it offers.
    using Hashes = std::map<MvQuality, plat::Value>;

    virtual ~MVVideoController() = default;
    /// Slides the page in over the main page unless it shows already; its
    /// view, and with it the player, are there once this returns.
    virtual void showUnlessShowing() = 0;
    /// Keeps the entries, each with its "hash", and the name to show for the next play.
    virtual void setMVHashes(const Hashes& hashes, const std::string& name) = 0;
    /// Plays the kept entry of that quality, else the first there is of
    /// base, high and super.
    virtual void playHashQuality(MvQuality quality) = 0;
    /// Plays another of the kept qualities from the position reached; the
    /// quality playing already changes nothing.
    virtual void changeHashQuality(MvQuality quality) = 0;
    /// Plays the video again when it has ended, else toggles pause and play.
    virtual void playOrPause() = 0;
    /// The main window has left full screen: a page that was left while in
    /// full screen hides now.
    virtual void exitFullMode() = 0;
};

/// `MVViewController` `getController`: the video page's controller, made
/// through the window registry when missing; nullptr when there is none.
using MVGetController = std::function<std::shared_ptr<MVVideoController>()>;

/// The page's look-up, installed at start; nullptr puts none back.
void installMVGetController(MVGetController getController);
/// Asks the installed look-up at each call; without one there is no page.
MVGetController sharedMVGetController();
