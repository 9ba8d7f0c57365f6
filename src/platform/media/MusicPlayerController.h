#pragma once
// The application music player: here only its volume, which is the system output volume
// (AudioSession), so setting it announces the system volume change as the system would.
// Main thread only.

namespace media {

class MusicPlayerController {
public:
    static MusicPlayerController& applicationMusicPlayer();

    float volume() const;
    // Clamped to 0..1.
    void setVolume(float volume);

private:
    MusicPlayerController() = default;
};

}  // namespace media
