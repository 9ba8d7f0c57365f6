/*
 * Hands out one shared player, built on first use, whose volume reads and writes the AudioSession
 * output volume and keeps none of its own.
 */
#include "platform/media/MusicPlayerController.h"

#include "platform/media/AudioSession.h"

namespace media {

MusicPlayerController& MusicPlayerController::applicationMusicPlayer() {
    static MusicPlayerController player;
    return player;
}

float MusicPlayerController::volume() const { return AudioSession::sharedInstance().outputVolume(); }

void MusicPlayerController::setVolume(float volume) { AudioSession::sharedInstance().setOutputVolume(volume); }

}  // namespace media
