#include "audio/default_output.h"

#include <SDL.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>

namespace sonoquill {

struct DefaultOutputQuery::State {
    using Clock = std::chrono::steady_clock;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    Clock::time_point nextConnect{};
    bool askAgain = false; // the server reported a change (or we just connected)
    int pending = 0;       // questions not answered yet
    QString sinkName;      // the server's name of the default sink
    QString description;   // its description, once answered

    State() : loop(pa_mainloop_new()) {}
    ~State() {
        disconnect();
        if (loop) pa_mainloop_free(loop);
    }

    void disconnect() {
        if (!context) return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        pending = 0;
        sinkName.clear();
        description.clear();
    }

    void connect() {
        disconnect();
        nextConnect = Clock::now() + std::chrono::seconds(1);
        if (!loop) return;
        context = pa_context_new(pa_mainloop_get_api(loop), "Sonoquill default output");
        if (!context) return;
        pa_context_set_state_callback(context, &State::onState, this);
        // Never start a sound server of our own: only ask the one there is.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) disconnect();
    }

    bool ready() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }

    void ask() {
        askAgain = false;
        if (pa_operation* o = pa_context_get_server_info(context, &State::onServer, this)) {
            ++pending;
            pa_operation_unref(o);
        }
    }

    static void onState(pa_context* c, void* self) {
        auto* s = static_cast<State*>(self);
        if (pa_context_get_state(c) != PA_CONTEXT_READY) return;
        pa_context_set_subscribe_callback(c, &State::onEvent, s);
        if (pa_operation* o = pa_context_subscribe(
                c, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK), nullptr, nullptr))
            pa_operation_unref(o);
        s->askAgain = true;
    }

    // A new default is a server event; a sink's new description a sink event.
    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
        static_cast<State*>(self)->askAgain = true;
    }

    static void onServer(pa_context* c, const pa_server_info* info, void* self) {
        auto* s = static_cast<State*>(self);
        --s->pending;
        if (!info || !info->default_sink_name) {
            s->sinkName.clear();
            s->description.clear();
            return;
        }
        s->sinkName = QString::fromUtf8(info->default_sink_name);
        if (pa_operation* o = pa_context_get_sink_info_by_name(c, info->default_sink_name, &State::onSink, s)) {
            ++s->pending;
            pa_operation_unref(o);
        }
    }

    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* s = static_cast<State*>(self);
        if (eol != 0) {
            --s->pending;
            return;
        }
        if (info && info->name && QString::fromUtf8(info->name) == s->sinkName)
            s->description = QString::fromUtf8(info->description ? info->description : info->name);
    }
};

std::unique_ptr<DefaultOutputQuery> DefaultOutputQuery::forSdlDriver() {
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "pulseaudio") != 0) return nullptr;
    return std::make_unique<DefaultOutputQuery>();
}

DefaultOutputQuery::DefaultOutputQuery() : s_(std::make_unique<State>()) {}

DefaultOutputQuery::~DefaultOutputQuery() = default;

void DefaultOutputQuery::poll() {
    if (!s_->loop) return;
    const bool gone = !s_->context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(s_->context));
    if (gone && State::Clock::now() >= s_->nextConnect) s_->connect();
    // Handles what has arrived; never waits for more.
    while (pa_mainloop_iterate(s_->loop, 0, nullptr) > 0) {}
    if (s_->context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(s_->context))) {
        s_->sinkName.clear();
        s_->description.clear();
        return;
    }
    if (s_->ready() && s_->askAgain && s_->pending == 0) {
        s_->ask();
        while (pa_mainloop_iterate(s_->loop, 0, nullptr) > 0) {}
    }
}

QString DefaultOutputQuery::description() const { return s_->description; }

} // namespace sonoquill
