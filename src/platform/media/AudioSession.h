#pragma once
// The process's audio session: its category and the system output volume, kept in the process.
// Every queue player plays at its own volume times this output volume. Main thread only.
//
// A change of the output volume is announced on the default notification center as
// kSystemVolumeDidChangeNotification, with the new level under "volume".

#include <optional>
#include <string>

#include "platform/base/Error.h"

namespace media {

inline constexpr const char* kSystemVolumeDidChangeNotification = "AVSystemController_SystemVolumeDidChangeNotification";

enum class AudioSessionCategory { Ambient, SoloAmbient, Playback };

class AudioSession {
public:
    static AudioSession& sharedInstance();

    AudioSessionCategory category() const { return category_; }
    // Never fails here; the error is for callers written against a session that can.
    std::optional<base::Error> setCategory(AudioSessionCategory category);

    // 0 to 1.
    float outputVolume() const { return outputVolume_; }
    // The system's own change (hardware buttons): clamped to 0..1, announced when it changes.
    void setOutputVolume(float volume);

    // Back to a fresh session (tests).
    void resetForTesting();

private:
    AudioSession() = default;
    AudioSessionCategory category_ = AudioSessionCategory::SoloAmbient;
    float outputVolume_ = 1.0f;
};

}  // namespace media
