/*
 * Makes unsaved, visible photo addresses and judges a song record's age.
 */
#include "library/db/Song.h"

#include "platform/runloop/Clock.h"

#include <utility>

SongURL SongURL::initWithString(std::string url) { return {0, std::move(url), false}; }

// Exactly 604800 seconds is already too old; a future date counts as valid.
bool Song::isValid() const { return plat::wallClockNow() - date < kValidity; }
