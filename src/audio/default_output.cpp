/*
 * Asks a PulseAudio-protocol server, without ever blocking, which sink is its default and whether
 * this process's streams play there. State owns a main loop and a context. poll() reconnects when
 * the context is missing or failed, pumps the loop, and starts a round of questions when one is
 * wanted. A round is a chain of callbacks: server info gives the default sink's name, the sink
 * lookup gives its description and index, and the stream list counts ours. finish() then copies
 * the round into known. Events only set askAgain, so rounds never overlap.
 */
#include "audio/default_output.h"

#include <SDL.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <unistd.h>

namespace sonoquill {

struct DefaultOutputQuery::State {
    using Clock = std::chrono::steady_clock;

    // One round of questions: the server's default sink, its description and
    // index, then where the streams of this process play.
    struct Answer {
        QString sinkName;
        QString description;
        uint32_t sinkIndex = PA_INVALID_INDEX;
        // Streams whose process-id property matches this process; oursElsewhere counts those of
        // them on a sink other than sinkIndex.
        int ours = 0;
        int oursElsewhere = 0;
    };

    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    Clock::time_point nextConnect{};
    // Decimal text, compared with the process-id property string that onStream reads.
    QByteArray pid = QByteArray::number(qint64(getpid()));
    bool askAgain = false; // the server reported a change (or we just connected)
    bool busy = false;     // a round of questions is under way
    Answer next;           // the round being answered
    Answer known;          // the last complete round

    State() : loop(pa_mainloop_new()) {}
    ~State() {
        disconnect();
        if (loop) pa_mainloop_free(loop);
    }

    void disconnect() {
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        busy = false;
        askAgain = false;
        // Cleared so that description() reads empty and oursOnDefault() gives none until a round
        // completes on a new connection.
        known = Answer{};
    }

    void connect() {
        disconnect();
        // Set whether or not the attempt succeeds, so poll() reconnects no sooner than a second
        // later.
        nextConnect = Clock::now() + std::chrono::seconds(1);
        if (!loop) return;
        context = pa_context_new(pa_mainloop_get_api(loop), "Sonoquill default output");
        if (!context) return;
        pa_context_set_state_callback(context, &State::onState, this);
        // Never start a sound server of our own: only ask the one there is.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) disconnect();
    }

    bool ready() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }

    bool track(pa_operation* o) {
        if (!o) return false;
        // Drops only our reference; the callbacks still arrive. False means the request could not
        // be sent, and the caller then ends the round.
        pa_operation_unref(o);
        return true;
    }

    void ask() {
        askAgain = false;
        next = Answer{};
        // If the request fails, busy stays false while askAgain is already cleared, so no round
        // starts until the server reports another event.
        busy = track(pa_context_get_server_info(context, &State::onServer, this));
    }

    void finish() {
        known = next;
        busy = false;
    }

    static void onState(pa_context* c, void* self) {
        auto* s = static_cast<State*>(self);
        // Failed or terminated states are left to poll(), which sees the bad context.
        if (pa_context_get_state(c) != PA_CONTEXT_READY) return;
        pa_context_set_subscribe_callback(c, &State::onEvent, s);
        s->track(pa_context_subscribe(c,
                                      pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                                             PA_SUBSCRIPTION_MASK_SINK_INPUT),
                                      nullptr, nullptr));
        // Connecting counts as a change, so the first poll after this asks a full round.
        s->askAgain = true;
    }

    // A new default is a server event, a moved stream a sink input event.
    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
        static_cast<State*>(self)->askAgain = true;
    }

    static void onServer(pa_context* c, const pa_server_info* info, void* self) {
        auto* s = static_cast<State*>(self);
        // With no default sink the round ends with next empty: the description is empty and ours
        // is 0.
        if (!info || !info->default_sink_name) return s->finish();
        s->next.sinkName = QString::fromUtf8(info->default_sink_name);
        if (!s->track(pa_context_get_sink_info_by_name(c, info->default_sink_name, &State::onSink, s))) s->finish();
    }

    static void onSink(pa_context* c, const pa_sink_info* info, int eol, void* self) {
        auto* s = static_cast<State*>(self);
        if (eol < 0) return s->finish();
        // An eol of 0 carries one sink; the final call has eol 1, and a negative eol is an error.
        if (eol == 0) {
            if (info && info->name && QString::fromUtf8(info->name) == s->next.sinkName) {
                s->next.description = QString::fromUtf8(info->description ? info->description : info->name);
                s->next.sinkIndex = info->index;
            }
            return;
        }
        // The streams are asked for only after the sink list ends, so sinkIndex is known by the
        // time they are compared.
        if (!s->track(pa_context_get_sink_input_info_list(c, &State::onStream, s))) s->finish();
    }

    static void onStream(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
        auto* s = static_cast<State*>(self);
        // Both the end of the list and an error finish the round, keeping the counts so far.
        if (eol != 0) return s->finish();
        const char* pid = info ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
        if (!pid || s->pid != pid) return;
        ++s->next.ours;
        // If the default sink never appeared, sinkIndex is still PA_INVALID_INDEX and every stream
        // of ours counts as elsewhere.
        if (info->sink != s->next.sinkIndex) ++s->next.oursElsewhere;
    }
};

std::unique_ptr<DefaultOutputQuery> DefaultOutputQuery::forSdlDriver() {
    const char* driver = SDL_GetCurrentAudioDriver();
    // Only SDL's pulseaudio driver plays through a server this can ask.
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
    // A context that failed while being pumped clears the answer; a later poll reconnects once
    // nextConnect has passed.
    if (s_->context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(s_->context))) {
        s_->busy = false;
        s_->known = State::Answer{};
        return;
    }
    if (s_->ready() && s_->askAgain && !s_->busy) {
        s_->ask();
        // Pumped again so that a quick reply can be handled within this same poll.
        while (pa_mainloop_iterate(s_->loop, 0, nullptr) > 0) {}
    }
}

bool DefaultOutputQuery::settled() const { return s_->ready() && !s_->busy && !s_->askAgain; }

QString DefaultOutputQuery::description() const { return s_->known.description; }

std::optional<bool> DefaultOutputQuery::oursOnDefault() const {
    // For example, ours 2 with oursElsewhere 1 gives false, and ours 0 gives none.
    if (s_->known.ours == 0) return std::nullopt;
    return s_->known.oursElsewhere == 0;
}

} // namespace sonoquill
