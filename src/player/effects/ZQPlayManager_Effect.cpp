/*
 * Turns interface values into parameter records and on/off switches for a set of audio effects.
 * addEffectToPlayer makes the effects and hands raw pointers to the player; a setter called before
 * then stores its value but reaches no effect. The equaliser, bass boost, old surround and volume
 * boost are switched directly by their setters. The surround effect, the two bass modes and the 3D
 * effect are switched on through processEffect, which queues a volume dip that does the enabling,
 * while switching them off takes no dip. The dips share one queue, and each new request cancels
 * the earlier ones.
 */
#include "player/effects/ZQPlayManager_Effect.h"

#include "platform/app/UserDefaults.h"
#include "player/core/TruncatedTo.h"
#include "player/effects/VolumeDip.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

namespace {

using PlimoPlayer::AudioEffect;
using PlimoPlayer::EffectType;

// Keys of the bass effect's two modes.
constexpr std::int32_t kDynamicBassKey = 0;
constexpr std::int32_t kClearVoiceKey = 1;

constexpr std::int32_t kTrackIndex = 0;

/// Sends one record of int32 keys followed by int32 values. The effect keeps
/// its own copy, so the record lives only for the call.
void sendRecord(AudioEffect* effect, std::initializer_list<std::int32_t> keys, std::span<const std::int32_t> values) {
    // The effect members are null until addEffectToPlayer has run, so a setter used earlier ends
    // here.
    if (effect == nullptr) return;
    // Keys and values are packed without a gap: the equaliser's one key and ten bands take 4 + 40
    // = 44 bytes, and the first band sits at offset 4.
    std::vector<char> bytes((keys.size() + values.size()) * sizeof(std::int32_t));
    std::memcpy(bytes.data(), keys.begin(), keys.size() * sizeof(std::int32_t));
    std::memcpy(bytes.data() + keys.size() * sizeof(std::int32_t), values.data(), values.size_bytes());
    const PlimoPlayer::effect_param_t record{static_cast<std::int32_t>(keys.size() * sizeof(std::int32_t)),
                                             static_cast<std::int32_t>(values.size_bytes()), bytes.data()};
    effect->setParameter(&record);
}

void sendRecord(AudioEffect* effect, std::int32_t key, std::int32_t value) {
    sendRecord(effect, {key}, std::span<const std::int32_t>(&value, 1));
}

void setEnable(AudioEffect* effect, bool enabled) {
    if (effect != nullptr) effect->setEnable(enabled);
}

/// A strength record on key 0 when the value is above 0, and the effect
/// switched on exactly then.
void setStrength(AudioEffect* effect, std::int32_t value) {
    // The strength is sent before the switch, so the effect does not come on with an earlier one.
    // At 0 or below no record is sent at all.
    if (value > 0) sendRecord(effect, 0, value);
    setEnable(effect, value > 0);
}

std::optional<std::string> storedName(std::string_view key) {
    const plat::Value value = plat::UserDefaults::standard().objectForKey(key);
    // A stored value of another type counts as no name; it is not converted to text.
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

}  // namespace

const std::shared_ptr<ZQPlayManager_Effect>& ZQPlayManager_Effect::shared() {
    static const auto manager = std::make_shared<ZQPlayManager_Effect>();
    return manager;
}

ZQPlayManager_Effect::ZQPlayManager_Effect() = default;

// The cancel lets a running dip leave at its next check of the operation. The wait for it comes
// afterwards, when operationQueue_, the last member declared, is destroyed first.
ZQPlayManager_Effect::~ZQPlayManager_Effect() { operationQueue_.cancelAllOperations(); }

void ZQPlayManager_Effect::addEffectToPlayer(std::shared_ptr<ZQCorePlayerManager> player) {
    if (effectsAdded_) return;
    // Set whatever the player is: a first call with a null player makes the effects but registers
    // none, and no later call can attach a player.
    effectsAdded_ = true;
    player_ = std::move(player);
    const auto make = [](EffectType type, bool enabled) {
        std::unique_ptr<AudioEffect> effect = AudioEffect::create(type);
        setEnable(effect.get(), enabled);
        return effect;
    };
    // A refused effect (every slot taken) stays ours and is simply not heard.
    const auto registerEffect = [this](const std::unique_ptr<AudioEffect>& effect) {
        if (player_ && effect) player_->addAudioEffect(effect.get(), kTrackIndex);
    };

    bassBoostEffect_ = make(EffectType::BassBoost, false);
    registerEffect(bassBoostEffect_);
    oldSurroundEffect_ = make(EffectType::OldSurround, false);
    registerEffect(oldSurroundEffect_);
    volumeBoostEffect_ = make(EffectType::VolumeBoost, false);
    registerEffect(volumeBoostEffect_);
    iireq10Effect_ = make(EffectType::Iireq10, false);
    registerEffect(iireq10Effect_);
    surroundEffect_ = make(EffectType::Surround, false);
    // Must follow the assignment above, since setSurroundParam reaches the effect through the
    // member. Coming before registerEffect, it gives the effect its parameters before the player
    // holds it.
    setSurroundParam(0.8, 2.5, 8.0);
    registerEffect(surroundEffect_);
    bassEffect_ = make(EffectType::Bass, true);
    // The effect is made enabled, but these two calls send both modes as 0, and the second finds
    // both flags false and switches it off. Modes chosen before this call are therefore reset.
    setDynamicBass(false);
    setClearVoice(false);
    registerEffect(bassEffect_);
    // Unlike the bass modes, a setKrait3d(true) from before this call is honoured here, without a
    // dip.
    krait3dEffect_ = make(EffectType::KrAIT3D, krait3d_);
    registerEffect(krait3dEffect_);
}

void ZQPlayManager_Effect::setEqValue(std::shared_ptr<EQValue> preset) {
    {
        std::lock_guard lock(eqMutex_);
        // A null preset skips the comparison, and a preset never equals a null eqValue_, so the
        // first preset always goes through. Names count too: the same bands under another name are
        // sent again.
        if (preset && preset->isEqualToEQValue(eqValue_.get())) return;
        eqValue_ = preset;
    }
    AudioEffect* const equaliser = iireq10Effect_.get();
    if (!preset) return setEnable(equaliser, false);
    EQValue::Segments bands{};
    // Reading the bands also sets the preset's change flag, which the caller sees because the
    // object is shared.
    preset->segmentValues(bands);
    sendRecord(equaliser, {0}, bands);
    // One band other than 0, cut or boost, is enough to switch the equaliser on; a flat preset is
    // sent and then switched off.
    setEnable(equaliser, std::any_of(bands.begin(), bands.end(), [](std::int32_t band) { return band != 0; }));
}

std::shared_ptr<EQValue> ZQPlayManager_Effect::eqValue() const {
    std::lock_guard lock(eqMutex_);
    return eqValue_;
}

void ZQPlayManager_Effect::setSurround(double surround) {
    surround_ = surround;
    // A surround of 0.5 is sent as 50, while 0.005 gives 0.5, truncates to 0 and switches the
    // effect off.
    setStrength(oldSurroundEffect_.get(), truncatedTo<std::int32_t>(surround * 100.0));
}

void ZQPlayManager_Effect::setBass(double bass) {
    bass_ = bass;
    // The scale has 20 steps: 0.5 is sent as 10, and 0.04 gives 0.8, which truncates to 0 and
    // means off.
    setStrength(bassBoostEffect_.get(), truncatedTo<std::int32_t>(bass * 20.0));
}

void ZQPlayManager_Effect::setVolumeBoostEnergy(double energy) {
    volumeBoostEnergy_ = energy;
    // The test is on the untruncated energy, unlike in setStrength: 0.5 sends 0 and still switches
    // the effect on.
    if (energy > 0.0) sendRecord(volumeBoostEffect_.get(), 0, truncatedTo<std::int32_t>(energy));
    setEnable(volumeBoostEffect_.get(), energy > 0.0);
}

void ZQPlayManager_Effect::setSurroundParam(double param, double ratio, double maxGain) {
    // Values travel as hundredths: 0.8, 2.5 and 8.0 become 80, 250 and 800 under keys 0, 1 and 2.
    // The manager keeps no copy of them.
    const std::int32_t values[] = {truncatedTo<std::int32_t>(param * 100.0), truncatedTo<std::int32_t>(ratio * 100.0),
                                   truncatedTo<std::int32_t>(maxGain * 100.0)};
    sendRecord(surroundEffect_.get(), {0, 1, 2}, values);
}

void ZQPlayManager_Effect::setUseLibAudioEffx(bool use) {
    useLibAudioEffx_ = use;
    if (use) {
        processEffect(surroundEffect_.get());
    } else {
        setEnable(surroundEffect_.get(), false);
    }
}

void ZQPlayManager_Effect::setClearVoice(bool on) {
    clearVoice_ = on;
    sendRecord(bassEffect_.get(), kClearVoiceKey, on ? 1 : 0);
    if (on) {
        processEffect(bassEffect_.get());
    } else if (!dynamicBass_) {
        setEnable(bassEffect_.get(), false);
    }
}

void ZQPlayManager_Effect::setDynamicBass(bool on) {
    dynamicBass_ = on;
    sendRecord(bassEffect_.get(), kDynamicBassKey, on ? 1 : 0);
    if (on) {
        processEffect(bassEffect_.get());
    } else if (!clearVoice_) {
        setEnable(bassEffect_.get(), false);
    }
}

void ZQPlayManager_Effect::setKrait3d(bool on) {
    krait3d_ = on;
    if (on) {
        processEffect(krait3dEffect_.get());
    } else {
        setEnable(krait3dEffect_.get(), false);
    }
}

void ZQPlayManager_Effect::setVirtualizer(bool on) {
    virtualizer_ = on;
    // With no effect to enable, the call cancels the earlier dips and queues a block that returns
    // at once.
    if (on) processEffect(nullptr);
}

void ZQPlayManager_Effect::setKrait4Android(bool on) { krait4Android_ = on; }

bool ZQPlayManager_Effect::setKrait4AndroidWithVpfAndIrsFile(std::optional<std::string_view>,
                                                             std::optional<std::string_view>) {
    return false;
}

void ZQPlayManager_Effect::currentKrait4AndroidVpfAndIrsFile(std::optional<std::string>* vpfFile,
                                                             std::optional<std::string>* irsFile) const {
    if (vpfFile != nullptr) *vpfFile = storedName("lastKrait4AndroidVpfFile");
    if (irsFile != nullptr) *irsFile = storedName("lastKrait4AndroidIrsFile");
}

void ZQPlayManager_Effect::setVolume(double volume) {
    // A running dip notices a volume that differs from its own last step, and carries on from it.
    if (player_) player_->setVolume(static_cast<float>(volume));
}

void ZQPlayManager_Effect::setBalance(double balance) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(balance >= 0.0 && balance <= 1.0)) {
        std::puts("取值范围有误，正确的为 0 ~ 1");
        return;
    }
    // Only the side turned away from is lowered: 0.25 gives left 1 and right 0.5, 0.75 gives left
    // 0.5 and right 1.
    float left = 1.0f;
    float right = 1.0f;
    if (balance < 0.5) right = static_cast<float>(2.0 * balance);
    if (balance > 0.5) left = static_cast<float>(2.0 * (1.0 - balance));
    if (player_) player_->setBalance(left, right);
}

void ZQPlayManager_Effect::processEffect(AudioEffect* effect) {
    // Cancelling comes before adding, or the new request would be cancelled with the old ones.
    operationQueue_.cancelAllOperations();
    // The queue goes first when the manager does and waits for a running
    // dip, so the block may use the manager's members.
    operationQueue_.addOperationWithBlock([this, effect](const plat::OperationQueue::Operation& operation) {
        if (effect == nullptr || operation.isCancelled()) return;
        // Held for the whole dip, which is how this class keeps other dips of the player out, as
        // runVolumeDip requires. The sleeping happens in the queued block.
        PlimoPlayer::AutoMutex lock(&effectMutex_);
        if (player_) {
            runVolumeDip(*player_, *effect, operation);
        } else {
            // Without a player there is no volume to dip, so the effect comes on directly.
            effect->setEnable(true);
        }
    });
}
