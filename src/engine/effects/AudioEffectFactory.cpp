/*
 * Builds the effect that belongs to a type number and hands it to the caller as sole owner. A
 * switch picks the class, and one step after it stores the requested type, so the classes need not
 * know their own number. The result is not yet open: it has no format until the caller uses
 * `open`, though `setParameter` may come first, as the history is replayed then.
 */
#include "engine/effects/AGCEffect.h"
#include "engine/effects/AcappellaEffect.h"
#include "engine/effects/AudioEffect.h"
#include "engine/effects/BassBoostEffect.h"
#include "engine/effects/BassEffect.h"
#include "engine/effects/DRCEffect.h"
#include "engine/effects/DenoiserEffect.h"
#include "engine/effects/ElectricEffect.h"
#include "engine/effects/EqualizeEffect.h"
#include "engine/effects/IIREqualizer.h"
#include "engine/effects/Iireq10Effect.h"
#include "engine/effects/KrAIT3DEffect.h"
#include "engine/effects/OldSurroundEffect.h"
#include "engine/effects/ReverbEffect.h"
#include "engine/effects/ShiftEffect.h"
#include "engine/effects/SoundTouchEffect.h"
#include "engine/effects/StageEffect.h"
#include "engine/effects/SurroundEffect.h"
#include "engine/effects/VolumeBoostEffect.h"

#include <new>

namespace PlimoPlayer {

std::unique_ptr<AudioEffect> AudioEffect::create(EffectType type) {
    std::unique_ptr<AudioEffect> effect;
    // The nothrow form gives null instead of throwing when the object's storage cannot be had, so
    // a case can leave `effect` empty.
    switch (type) {
        case EffectType::IIREqualizer: effect.reset(new (std::nothrow) IIREqualizer); break;
        case EffectType::Bass: effect.reset(new (std::nothrow) BassEffect); break;
        case EffectType::Surround: effect.reset(new (std::nothrow) SurroundEffect); break;
        case EffectType::Reverb: effect.reset(new (std::nothrow) ReverbEffect); break;
        case EffectType::Equalize: effect.reset(new (std::nothrow) EqualizeEffect); break;
        case EffectType::SoundTouch:
        case EffectType::SoundTouchAlias: effect.reset(new (std::nothrow) SoundTouchEffect); break;
        case EffectType::BassBoost: effect.reset(new (std::nothrow) BassBoostEffect); break;
        case EffectType::OldSurround: effect.reset(new (std::nothrow) OldSurroundEffect); break;
        case EffectType::VolumeBoost: effect.reset(new (std::nothrow) VolumeBoostEffect); break;
        case EffectType::Acappella: effect.reset(new (std::nothrow) AcappellaEffect); break;
        case EffectType::Shift: effect.reset(new (std::nothrow) ShiftEffect); break;
        case EffectType::Stage: effect.reset(new (std::nothrow) StageEffect); break;
        case EffectType::Electric: effect.reset(new (std::nothrow) ElectricEffect); break;
        case EffectType::KrAIT3D: effect.reset(new (std::nothrow) KrAIT3DEffect); break;
        case EffectType::Iireq10: effect.reset(new (std::nothrow) Iireq10Effect); break;
        case EffectType::Denoiser: effect.reset(new (std::nothrow) DenoiserEffect); break;
        case EffectType::DRC: effect.reset(new (std::nothrow) DRCEffect); break;
        case EffectType::AGC: effect.reset(new (std::nothrow) AGCEffect); break;
        // Reached by `None` and by numbers without a case, such as 9 or 100: the enum has a fixed
        // underlying type, so a cast can bring in any int32.
        default: return nullptr;
    }
    // Storing the argument rather than a constant per class keeps 14 apart from 5, although both
    // make a `SoundTouchEffect`.
    if (effect) effect->setEffectType(type);
    return effect;
}

}  // namespace PlimoPlayer
