#pragma once
// One libmpv player: its handle, the thread that reads its events and the thread that renders
// its video frames into memory. The queue player owns one and is its only user.
//
//   MpvCore core(sink);            // sink gets every translated event, on the core's own threads
//   core.load(url) -> entry id     // events name the file they concern by this id
//   core.seek(seconds, reply)      // a Reply event with `reply` follows, then a Restart
//   core.latestFrame()             // the newest rendered frame (any thread)
//
// Video goes through the software render API (headless, no window); audio goes to the output
// named by the setting "media_audio_output" ("null" in tests), else to the first of PipeWire,
// PulseAudio and ALSA that opens, else nowhere. Playlists without an end tag start at their
// first segment, not near their live edge.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct mpv_handle;
struct mpv_render_context;

namespace ui {
class Image;
}

namespace media {

struct MpvEvent {
    enum class Kind {
        Started,   // a file began opening
        Loaded,    // a file is open: `duration` holds its length (0 when unknown)
        Ended,     // a file played to its end
        Failed,    // a file failed: `error` and `message` say why
        Stopped,   // a file was stopped or replaced by us
        Restart,   // playback (re)started after loading or a seek
        Reply,     // an asynchronous command finished: `reply`, `error`
        Frame,     // a new video frame is ready (at most one pending at a time)
    };
    Kind kind = Kind::Started;
    int64_t entry = 0;
    double duration = 0;
    int error = 0;
    std::string message;
    uint64_t reply = 0;
};

class MpvCore {
public:
    // Called on the core's threads: the receiver hands events on to its own thread.
    using Sink = std::function<void(const MpvEvent&)>;

    explicit MpvCore(Sink sink);
    // Stops both threads, frees the render context, then the player. No event follows.
    ~MpvCore();
    MpvCore(const MpvCore&) = delete;
    MpvCore& operator=(const MpvCore&) = delete;

    bool isValid() const { return handle_ != nullptr; }

    // Replaces whatever plays with `url`; the playlist entry id that events will carry, or -1.
    int64_t load(const std::string& url);
    void stop();
    void setPaused(bool paused);
    void setSpeed(double speed);
    // 0 to 100.
    void setVolume(double percent);
    // Seconds of the playhead, or a negative number when nothing is loaded.
    double timePosition() const;
    // An absolute seek; false when it could not be sent (then no Reply comes).
    bool seek(double seconds, uint64_t reply);

    std::shared_ptr<ui::Image> latestFrame() const;
    void clearFrame();
    // The receiver has taken the last Frame event; the next new frame sends another.
    void frameDelivered() { framePosted_ = false; }

private:
    void eventLoop();
    void renderLoop();
    void renderFrame();
    static void onRenderUpdate(void* self);

    Sink sink_;
    mpv_handle* handle_ = nullptr;
    mpv_render_context* render_ = nullptr;

    std::thread eventThread_;
    std::atomic<bool> stopping_{false};
    // The entry of the last Started event: mpv's "file loaded" names no file.
    int64_t currentEntry_ = 0;
    // The display size of the video, from property changes on the event thread.
    std::atomic<int> videoWidth_{0};
    std::atomic<int> videoHeight_{0};

    std::thread renderThread_;
    std::mutex renderMutex_;
    std::condition_variable renderCv_;
    bool renderPending_ = false;
    bool renderStop_ = false;
    // Set when a frame came before the video's size was known and so was not kept: once the
    // size arrives the current picture is drawn again, or a paused player never shows one.
    bool redrawWhenSized_ = false;
    bool redraw_ = false;

    mutable std::mutex frameMutex_;
    std::shared_ptr<ui::Image> frame_;
    std::atomic<bool> framePosted_{false};
};

}  // namespace media
