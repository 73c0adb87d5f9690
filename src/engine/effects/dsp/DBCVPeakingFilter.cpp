/*
 * Remembers one band's rate, centre, width and gain, and hands the section a new design, which
 * clears its history, when one of them changes.
 */
#include "engine/effects/dsp/DBCVPeakingFilter.h"

namespace PlimoPlayer {

void DBCVPeakingFilter::setSampleRate(int rate) {
    if (rate == sampleRate_) return;
    sampleRate_ = rate;
    design();
}

void DBCVPeakingFilter::setBand(double centre, double octaves, double gainDb) {
    if (centre == centre_ && octaves == octaves_ && gainDb == gainDb_) return;
    centre_ = centre;
    octaves_ = octaves;
    gainDb_ = gainDb;
    design();
}

void DBCVPeakingFilter::design() {
    constexpr unsigned kPeaking = 5;
    section_.set(designCookbook(kPeaking, true, gainDb_, centre_, sampleRate_, octaves_));
}

}  // namespace PlimoPlayer
