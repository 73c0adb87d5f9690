/*
 * Queues the stop; the shared player is fetched only when the task runs.
 */
#include "player/PlayControllerHandler.h"

#include "foundation/dispatch/ZQDispatch.h"
#include "player/ZQAudioPlayer.h"

void PlayControllerHandler::stop() {
    ZQDispatch::getAudioPlayerQueue()->async([] { ZQAudioPlayer::shareInstance()->stop(); });
}
