#pragma once
// The arithmetic of the player's time display and seeks, kept apart so it can be checked alone.
//
// A length that is 0, negative or not finite is unknown: an unfinished local playlist reports 0
// for its first seconds, and dividing by it would put NaN into the slider and the history.

#include <cstdint>
#include <optional>
#include <string>

class PlayerTime {
public:
    static constexpr const char* kUnknownText = "--:--:--";
    // The jump buttons' step and the swipe rates.
    static constexpr double kJumpSeconds = 5;
    static constexpr double kSwipeSeekPerPoint = 0.00005;
    static constexpr float kVolumeStep = 0.02f;
    // A position this close to the end is stored as "watched to the end".
    static constexpr double kResumeTailSeconds = 60;

    static bool isKnown(double length);

    // "mm:ss" under an hour, "h:mm:ss" from an hour on (hours counted whole, not on a 12-hour
    // clock); a negative time reads 0, an unknown one "--:--:--".
    static std::string text(double seconds);

    // The slider value for a time: 0 when the length is unknown, else time / length within 0..1.
    static float fraction(double seconds, double length);

    // The slider value `seconds` on from slider `value`: value + seconds / length, held to a
    // float's range (the slider then holds it to 0..1). Unchanged when the length is unknown.
    static float movedBy(float value, double seconds, double length);

    // The whole second a seek to slider `value` goes to: floor(length × value), moved to two seconds
    // before the end when it lands within a second of it, never below 0. None when the length is
    // unknown (the seek is ignored).
    static std::optional<int64_t> seekTarget(double length, float value);

    // The resume position to store for slider `value`: value × length in single precision, or 0
    // when fewer than 60 s are left of `fullLength` (the whole episode; a copy still downloading
    // passes the sum of all its entries, not the playable part).
    static float resumePosition(float value, double length, double fullLength);
};
