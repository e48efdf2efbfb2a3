#pragma once
// Which output the sound server calls its default, and whether our stream
// already plays there, asked of the server itself.
//
// SDL2 keeps its own copy of the default and refreshes it only along with a
// change on some sink or source. A switch of the default alone (the user
// picks another output in the sound settings while our stream stays where it
// was put) would go unnoticed; this asks the PulseAudio protocol directly
// (PulseAudio itself, or PipeWire's pulse layer), where SDL's PulseAudio
// driver plays. A server that moves streams to the new default by itself
// has already moved ours: then nothing needs reopening.
//
// Threads (legend: docs/architecture.md): one thread (the device worker) makes, polls and destroys it.
// Nothing here waits on the server: the connection and every question run on
// a main loop that poll() turns without blocking, so a hung server only
// leaves the answer unknown.
#include <QString>
#include <memory>
#include <optional>

namespace sonoquill {

class DefaultOutputQuery {
public:
    // Null unless SDL's audio runs on its PulseAudio driver (the only one
    // whose server this can ask).
    static std::unique_ptr<DefaultOutputQuery> forSdlDriver();
    DefaultOutputQuery();
    ~DefaultOutputQuery();
    DefaultOutputQuery(const DefaultOutputQuery&) = delete;
    DefaultOutputQuery& operator=(const DefaultOutputQuery&) = delete;

    // Connects (again, after a lost server, at most once a second), handles
    // what the server said and asks again when it reports a change.
    void poll();
    // Connected, and the answers reflect everything the server reported so far.
    bool settled() const;
    // The default output's description (the name SDL gives the device);
    // empty while unknown: not connected yet, or the server is gone.
    QString description() const;
    // Whether every stream of this process plays on the default output;
    // none when the server lists no stream of ours.
    std::optional<bool> oursOnDefault() const;

    struct State;

private:
    std::unique_ptr<State> s_;
};

} // namespace sonoquill
