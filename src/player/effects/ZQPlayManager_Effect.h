#pragma once

#include "engine/core/Mutex.h"
#include "engine/effects/AudioEffect.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "player/core/ZQCorePlayerManager.h"
#include "player/effects/EQValue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

/// The player's sound effects: made once, registered with the shared
/// player's effect slots, set from interface values (slider positions,
/// switches, equaliser presets), and switched on behind a short dip of the
/// volume so that the change is not heard as a jump.
///
/// Ownership: the manager owns its effects; the player's effect slots hold
/// raw pointers to them. The shared manager and the shared player live for
/// the whole run, so no effect is freed while a slot still holds it. A
/// manager that is destroyed anyway (tests) lets go of its player before it
/// frees its effects, so that the player's last stop, which flushes every
/// effect in its slots, still finds them: it must hold the player's last
/// reference then.
///
/// Thread contract: every operation from any thread; each effect call takes
/// the effect's own lock, so a setter may run while the output plays.
/// `addEffectToPlayer` comes before the setters are used from other
/// threads. Volume dips run one at a time on the manager's own queue.
class ZQPlayManager_Effect {
public:
    /// Made at the first call, alive for the whole run.
    static const std::shared_ptr<ZQPlayManager_Effect>& shared();

    /// All switches off, all values 0, no effects yet.
    ZQPlayManager_Effect();
    /// Cancels the dips and waits for a running one to restore the volume.
    ~ZQPlayManager_Effect();
    ZQPlayManager_Effect(const ZQPlayManager_Effect&) = delete;
    ZQPlayManager_Effect& operator=(const ZQPlayManager_Effect&) = delete;

    /// Keeps the player and registers the effects with it, on track 0. Only
    /// the first call does anything; later ones, with any player, make and
    /// register nothing.
    void addEffectToPlayer(std::shared_ptr<ZQCorePlayerManager> player);

    /// The ten-band equaliser; nothing when the preset equals the current
    /// one. The preset is kept, not copied.
    void setEqValue(std::shared_ptr<EQValue> preset);
    /// Surround widening, 0 to 1 (below 0.01 is off).
    void setSurround(double surround);
    /// Bass boost, 0 to 1 (below 0.05 is off).
    void setBass(double bass);
    /// Volume boost towards a target loudness in dB; 0 or below is off.
    void setVolumeBoostEnergy(double energy);
    void setSurroundParam(double param, double ratio, double maxGain);
    void setUseLibAudioEffx(bool use);
    /// Each mode of the bass effect is sent on and off alike, so that the
    /// effect's replayed history ends with the mode's latest state.
    void setClearVoice(bool on);
    void setDynamicBass(bool on);
    void setKrait3d(bool on);
    /// No virtualizer exists: the flag changes, and YES still cancels the
    /// pending dips.
    void setVirtualizer(bool on);
    /// That effect does not exist: only the flag changes.
    void setKrait4Android(bool on);
    /// Always false: the effect does not exist. Touches nothing.
    bool setKrait4AndroidWithVpfAndIrsFile(std::optional<std::string_view> vpfFile,
                                           std::optional<std::string_view> irsFile);
    /// The file names last kept in the user defaults; either pointer may be
    /// null, and a name that is not there reads as none.
    void currentKrait4AndroidVpfAndIrsFile(std::optional<std::string>* vpfFile,
                                           std::optional<std::string>* irsFile) const;

    void setVolume(double volume);
    /// 0 (left only) to 1 (right only); 0.5 plays both at full. A value
    /// outside prints a line and changes nothing.
    void setBalance(double balance);
    /// Switches the effect on behind the volume dip, after cancelling every
    /// dip still waiting or running. A null effect only cancels.
    void processEffect(PlimoPlayer::AudioEffect* effect);

    /// The player never asks for the surround effect on its own, so there is
    /// nothing to follow.
    void changeDynamicEQ() {}
    bool playerIsUseLibAudioEffx() const { return false; }
    void PlayStateChange(const plat::Notification&) {}

    std::shared_ptr<EQValue> eqValue() const;
    double surround() const { return surround_; }
    double bass() const { return bass_; }
    double balance() const { return 0.0; }
    double volumeBoostEnergy() const { return volumeBoostEnergy_; }
    bool useLibAudioEffx() const { return useLibAudioEffx_; }
    bool clearVoice() const { return clearVoice_; }
    bool dynamicBass() const { return dynamicBass_; }
    bool krait4Android() const { return krait4Android_; }
    bool krait3d() const { return krait3d_; }
    bool virtualizer() const { return virtualizer_; }

private:
    // Destroyed in reverse: the queue first (no dip runs past it), then the
    // player, then the effects it no longer plays.
    std::unique_ptr<PlimoPlayer::AudioEffect> bassBoostEffect_;
    std::unique_ptr<PlimoPlayer::AudioEffect> oldSurroundEffect_;
    std::unique_ptr<PlimoPlayer::AudioEffect> volumeBoostEffect_;
    std::unique_ptr<PlimoPlayer::AudioEffect> surroundEffect_;
    std::unique_ptr<PlimoPlayer::AudioEffect> bassEffect_;
    std::unique_ptr<PlimoPlayer::AudioEffect> iireq10Effect_;
    std::unique_ptr<PlimoPlayer::AudioEffect> krait3dEffect_;
    std::shared_ptr<ZQCorePlayerManager> player_;
    bool effectsAdded_ = false;
    PlimoPlayer::Mutex effectMutex_;

    std::atomic<bool> useLibAudioEffx_{false};
    std::atomic<bool> clearVoice_{false};
    std::atomic<bool> dynamicBass_{false};
    std::atomic<bool> krait4Android_{false};
    std::atomic<bool> krait3d_{false};
    std::atomic<bool> virtualizer_{false};
    std::atomic<double> surround_{0.0};
    std::atomic<double> bass_{0.0};
    std::atomic<double> volumeBoostEnergy_{0.0};
    mutable std::mutex eqMutex_;
    std::shared_ptr<EQValue> eqValue_;

    plat::OperationQueue operationQueue_;
};
