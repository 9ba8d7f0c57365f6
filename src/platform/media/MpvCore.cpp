#include "platform/media/MpvCore.h"

#include <mpv/client.h>
#include <mpv/render.h>
#include <utility>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <QImage>

#include "platform/base/Log.h"
#include "platform/base/Settings.h"
#include "platform/ui/QtBridge.h"

namespace media {

namespace {

constexpr uint64_t kWidthProperty = 1;
constexpr uint64_t kHeightProperty = 2;
// Frames larger than this box are scaled down on the way into memory: the software renderer
// works on the CPU, and a phone-sized layer gains nothing from more pixels.
constexpr int kMaxFrameWidth = 1280;
constexpr int kMaxFrameHeight = 720;

void setOption(mpv_handle* h, const char* name, const char* value) {
    if (mpv_set_option_string(h, name, value) < 0) base::log("mpv: option %s=%s refused", name, value);
}

}  // namespace

MpvCore::MpvCore(Sink sink) : sink_(std::move(sink)) {
    // libmpv refuses to start under a numeric locale other than "C" (Qt may have set one).
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (!numeric || std::strcmp(numeric, "C") != 0) std::setlocale(LC_NUMERIC, "C");
    handle_ = mpv_create();
    if (!handle_) {
        base::log("mpv: could not create a player");
        return;
    }
    setOption(handle_, "terminal", "no");
    setOption(handle_, "config", "no");
    setOption(handle_, "idle", "yes");
    setOption(handle_, "pause", "yes");
    setOption(handle_, "keep-open", "no");
    // Nothing but our own calls drives the player: no scripts, key bindings or on-screen display.
    setOption(handle_, "ytdl", "no");
    setOption(handle_, "load-scripts", "no");
    setOption(handle_, "osc", "no");
    setOption(handle_, "load-stats-overlay", "no");
    setOption(handle_, "load-osd-console", "no");
    setOption(handle_, "load-auto-profiles", "no");
    setOption(handle_, "input-default-bindings", "no");
    setOption(handle_, "input-vo-keyboard", "no");
    setOption(handle_, "osd-level", "0");
    setOption(handle_, "audio-display", "no");
    // A playlist that the downloader is still writing has no end tag; ffmpeg's reader takes such
    // a playlist as live and would start three segments before its end.
    setOption(handle_, "demuxer-lavf-o", "live_start_index=0");
    // ffmpeg reads every container the app plays (mp4, MPEG-TS, HLS); mpv's own playlist reader
    // would expand a list of other addresses and go on to play them.
    setOption(handle_, "demuxer", "lavf");
    setOption(handle_, "vo", "libmpv");
    // Without a sound device mpv's own choice plays the video and then ends the file with
    // "audio output initialization failed"; the list ends on the null output instead.
    const std::string audio = base::Settings::value("media_audio_output", "");
    if (!audio.empty()) {
        setOption(handle_, "ao", audio.c_str());
    } else if (mpv_set_option_string(handle_, "ao", "pipewire,pulse,alsa,null") < 0) {
        setOption(handle_, "ao", "pulse,alsa,null");
    }
    mpv_request_log_messages(handle_, "error");

    if (mpv_initialize(handle_) < 0) {
        base::log("mpv: could not start the player");
        mpv_terminate_destroy(handle_);
        handle_ = nullptr;
        return;
    }
    mpv_observe_property(handle_, kWidthProperty, "dwidth", MPV_FORMAT_INT64);
    mpv_observe_property(handle_, kHeightProperty, "dheight", MPV_FORMAT_INT64);

    char apiType[] = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&render_, handle_, params) < 0) {
        base::log("mpv: no software renderer; playing without pictures");
        render_ = nullptr;
        mpv_set_property_string(handle_, "vo", "null");
    } else {
        mpv_render_context_set_update_callback(render_, &MpvCore::onRenderUpdate, this);
        renderThread_ = std::thread([this] { renderLoop(); });
    }
    eventThread_ = std::thread([this] { eventLoop(); });
}

MpvCore::~MpvCore() {
    if (!handle_) return;
    // Unloading first, while the render thread still answers, spares a video output that
    // waits for a frame to be taken.
    const char* stopCommand[] = {"stop", nullptr};
    mpv_command(handle_, stopCommand);
    stopping_ = true;
    mpv_wakeup(handle_);
    if (eventThread_.joinable()) eventThread_.join();
    if (render_) {
        {
            std::lock_guard<std::mutex> lock(renderMutex_);
            renderStop_ = true;
        }
        renderCv_.notify_all();
        if (renderThread_.joinable()) renderThread_.join();
        // The render context must go before the player it belongs to.
        mpv_render_context_set_update_callback(render_, nullptr, nullptr);
        mpv_render_context_free(render_);
        render_ = nullptr;
    }
    mpv_terminate_destroy(handle_);
    handle_ = nullptr;
}

int64_t MpvCore::load(const std::string& url) {
    if (!handle_) return -1;
    const char* cmd[] = {"loadfile", url.c_str(), "replace", nullptr};
    mpv_node result;
    if (mpv_command_ret(handle_, cmd, &result) < 0) return -1;
    int64_t entry = -1;
    if (result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                result.u.list->values[i].format == MPV_FORMAT_INT64) {
                entry = result.u.list->values[i].u.int64;
            }
        }
    }
    mpv_free_node_contents(&result);
    return entry;
}

void MpvCore::stop() {
    if (!handle_) return;
    const char* cmd[] = {"stop", nullptr};
    mpv_command(handle_, cmd);
}

void MpvCore::setPaused(bool paused) {
    if (!handle_) return;
    int flag = paused ? 1 : 0;
    mpv_set_property(handle_, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvCore::setSpeed(double speed) {
    if (!handle_) return;
    mpv_set_property(handle_, "speed", MPV_FORMAT_DOUBLE, &speed);
}

void MpvCore::setVolume(double percent) {
    if (!handle_) return;
    percent = std::clamp(percent, 0.0, 100.0);
    mpv_set_property(handle_, "volume", MPV_FORMAT_DOUBLE, &percent);
}

double MpvCore::timePosition() const {
    if (!handle_) return -1;
    double seconds = -1;
    if (mpv_get_property(handle_, "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0) return -1;
    return seconds;
}

bool MpvCore::seek(double seconds, uint64_t reply) {
    if (!handle_) return false;
    // A node, not text: the number must not pass through the locale.
    char name[] = "seek";
    char flags[] = "absolute";
    mpv_node args[3];
    args[0].format = MPV_FORMAT_STRING;
    args[0].u.string = name;
    args[1].format = MPV_FORMAT_DOUBLE;
    args[1].u.double_ = seconds;
    args[2].format = MPV_FORMAT_STRING;
    args[2].u.string = flags;
    mpv_node_list list{3, args, nullptr};
    mpv_node command;
    command.format = MPV_FORMAT_NODE_ARRAY;
    command.u.list = &list;
    return mpv_command_node_async(handle_, reply, &command) >= 0;
}

std::shared_ptr<ui::Image> MpvCore::latestFrame() const {
    std::lock_guard<std::mutex> lock(frameMutex_);
    return frame_;
}

void MpvCore::clearFrame() {
    std::lock_guard<std::mutex> lock(frameMutex_);
    frame_.reset();
}

void MpvCore::eventLoop() {
    while (!stopping_) {
        mpv_event* e = mpv_wait_event(handle_, -1);
        if (stopping_ || e->event_id == MPV_EVENT_SHUTDOWN) break;
        MpvEvent out;
        switch (e->event_id) {
        case MPV_EVENT_START_FILE:
            currentEntry_ = static_cast<mpv_event_start_file*>(e->data)->playlist_entry_id;
            out.kind = MpvEvent::Kind::Started;
            out.entry = currentEntry_;
            break;
        case MPV_EVENT_FILE_LOADED: {
            out.kind = MpvEvent::Kind::Loaded;
            out.entry = currentEntry_;
            double duration = 0;
            if (mpv_get_property(handle_, "duration", MPV_FORMAT_DOUBLE, &duration) < 0 || !(duration > 0)) {
                duration = 0;
            }
            out.duration = duration;
            break;
        }
        case MPV_EVENT_END_FILE: {
            auto* end = static_cast<mpv_event_end_file*>(e->data);
            out.entry = end->playlist_entry_id;
            if (end->reason == MPV_END_FILE_REASON_EOF) {
                out.kind = MpvEvent::Kind::Ended;
            } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
                out.kind = MpvEvent::Kind::Failed;
                out.error = end->error;
                out.message = mpv_error_string(end->error);
            } else if (end->reason == MPV_END_FILE_REASON_REDIRECT) {
                // A playlist of other addresses: mpv would go on to play whatever it lists.
                out.kind = MpvEvent::Kind::Failed;
                out.error = MPV_ERROR_UNKNOWN_FORMAT;
                out.message = "unsupported playlist";
            } else {
                out.kind = MpvEvent::Kind::Stopped;
            }
            break;
        }
        case MPV_EVENT_PLAYBACK_RESTART:
            out.kind = MpvEvent::Kind::Restart;
            break;
        case MPV_EVENT_COMMAND_REPLY:
            out.kind = MpvEvent::Kind::Reply;
            out.reply = e->reply_userdata;
            out.error = e->error;
            break;
        case MPV_EVENT_PROPERTY_CHANGE: {
            auto* p = static_cast<mpv_event_property*>(e->data);
            const int value = p->format == MPV_FORMAT_INT64 ? static_cast<int>(*static_cast<int64_t*>(p->data)) : 0;
            if (e->reply_userdata == kWidthProperty) videoWidth_ = value;
            if (e->reply_userdata == kHeightProperty) videoHeight_ = value;
            if (videoWidth_ > 0 && videoHeight_ > 0) {
                std::lock_guard<std::mutex> lock(renderMutex_);
                if (redrawWhenSized_) {
                    redrawWhenSized_ = false;
                    redraw_ = true;
                    renderPending_ = true;
                    renderCv_.notify_one();
                }
            }
            continue;
        }
        case MPV_EVENT_LOG_MESSAGE: {
            auto* m = static_cast<mpv_event_log_message*>(e->data);
            std::string text = m->text ? m->text : "";
            while (!text.empty() && text.back() == '\n') text.pop_back();
            base::log("mpv: %s: %s", m->prefix, text.c_str());
            continue;
        }
        default:
            continue;
        }
        sink_(out);
    }
}

void MpvCore::onRenderUpdate(void* self) {
    // Called on mpv's threads: only wake the render thread, never call mpv from here.
    auto* core = static_cast<MpvCore*>(self);
    {
        std::lock_guard<std::mutex> lock(core->renderMutex_);
        core->renderPending_ = true;
    }
    core->renderCv_.notify_one();
}

void MpvCore::renderLoop() {
    std::unique_lock<std::mutex> lock(renderMutex_);
    for (;;) {
        renderCv_.wait(lock, [this] { return renderStop_ || renderPending_; });
        if (renderStop_) return;
        renderPending_ = false;
        const bool redraw = std::exchange(redraw_, false);
        lock.unlock();
        if ((mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) || redraw) renderFrame();
        lock.lock();
    }
}

void MpvCore::renderFrame() {
    // The render thread may call no mpv function but the render API's: the size comes from
    // the event thread's property changes.
    int width = videoWidth_;
    int height = videoHeight_;
    const bool known = width > 0 && height > 0;
    if (!known) {
        // The frame still has to be taken, or the player waits for it; it is not shown.
        width = 16;
        height = 16;
    } else if (width > kMaxFrameWidth || height > kMaxFrameHeight) {
        const double scale = std::min(double(kMaxFrameWidth) / width, double(kMaxFrameHeight) / height);
        width = std::max(1, int(width * scale));
        height = std::max(1, int(height * scale));
    }
    // Stride and address on 64 bytes, which the renderer's fast paths want.
    const size_t stride = (size_t(width) * 4 + 63) / 64 * 64;
    const size_t bytes = stride * size_t(height);
    auto* pixels = static_cast<uchar*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
    if (!pixels) return;
    int size[2] = {width, height};
    char format[] = "rgb0";
    size_t strideParam = stride;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &strideParam},
        {MPV_RENDER_PARAM_SW_POINTER, pixels},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    const int result = mpv_render_context_render(render_, params);
    if (result < 0 || !known) {
        std::free(pixels);
        if (result >= 0) {
            std::lock_guard<std::mutex> lock(renderMutex_);
            // The size may have come while this frame was drawn.
            if (videoWidth_ > 0 && videoHeight_ > 0) {
                redraw_ = true;
                renderPending_ = true;
            } else {
                redrawWhenSized_ = true;
            }
        }
        return;
    }
    // The fourth byte of "rgb0" is left undefined; Qt reads it as alpha.
    for (int y = 0; y < height; ++y) {
        uchar* row = pixels + stride * size_t(y);
        for (int x = 0; x < width; ++x) row[x * 4 + 3] = 0xff;
    }
    QImage image(pixels, width, height, qsizetype(stride), QImage::Format_RGBX8888,
                 [](void* p) { std::free(p); }, pixels);
    auto frame = ui::makeImage(std::move(image), 1.0);
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        frame_ = std::move(frame);
    }
    if (!framePosted_.exchange(true)) {
        MpvEvent out;
        out.kind = MpvEvent::Kind::Frame;
        sink_(out);
    }
}

}  // namespace media
