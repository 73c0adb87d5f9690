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

std::unique_ptr<AudioEffect> AudioEffect::create(int type) {
    std::unique_ptr<AudioEffect> effect;
    switch (type) {
        case 0:
            effect.reset(new (std::nothrow) IIREqualizer);
            break;
        case 1:
            effect.reset(new (std::nothrow) BassEffect);
            break;
        case 2:
            effect.reset(new (std::nothrow) SurroundEffect);
            break;
        case 3:
            effect.reset(new (std::nothrow) ReverbEffect);
            break;
        case 4:
            effect.reset(new (std::nothrow) EqualizeEffect);
            break;
        case 5:
        case 14:
            effect.reset(new (std::nothrow) SoundTouchEffect);
            break;
        case 6:
            effect.reset(new (std::nothrow) BassBoostEffect);
            break;
        case 7:
            effect.reset(new (std::nothrow) OldSurroundEffect);
            break;
        case 8:
            effect.reset(new (std::nothrow) VolumeBoostEffect);
            break;
        case 10:
            effect.reset(new (std::nothrow) AcappellaEffect);
            break;
        case 11:
            effect.reset(new (std::nothrow) ShiftEffect);
            break;
        case 12:
            effect.reset(new (std::nothrow) StageEffect);
            break;
        case 13:
            effect.reset(new (std::nothrow) ElectricEffect);
            break;
        case 15:
            effect.reset(new (std::nothrow) KrAIT3DEffect);
            break;
        case 18:
            effect.reset(new (std::nothrow) Iireq10Effect);
            break;
        case 101:
            effect.reset(new (std::nothrow) DenoiserEffect);
            break;
        case 102:
            effect.reset(new (std::nothrow) DRCEffect);
            break;
        case 104:
            effect.reset(new (std::nothrow) AGCEffect);
            break;
        default:
            return nullptr;
    }
    if (effect) effect->setEffectType(type);
    return effect;
}

}  // namespace PlimoPlayer
