#pragma once
// What drives the VoiceMixer in real time. The program's output is
// WatchedOutput (the default output device, kept alive by a worker, with a
// silent clock while there is none); tests drive the player through outputs
// of their own.
//
// Threads (legend: docs/architecture.md): an output is created, started and destroyed on the player's UI
// thread. Once started, its audio thread (SDL's callback thread or the silent
// output's own thread) is the only caller of VoiceMixer::process().
#include <QString>
#include <cstdint>

namespace sonoquill {

class VoiceMixer;

class AudioOutput {
public:
    // UI thread: returns only when the audio thread no longer runs.
    virtual ~AudioOutput() = default;
    // Any thread: the rate the device runs at, fixed once opened.
    virtual int sampleRate() const = 0;
    // Any thread: the buffer size the device granted (it may step up once).
    virtual int bufferFrames() const = 0;
    // UI thread, once: starts pulling audio from `mixer` (which must outlive this output).
    virtual void start(VoiceMixer* mixer) = 0;

    // Idle handling (any thread but the audio thread; the player serialises
    // the calls). suspend() stops pulling so that nothing streams while
    // nothing sounds; when it returns, no pull is running or will run until
    // resume(). False when this output cannot stop (it keeps pulling).
    virtual bool suspend() { return false; }
    virtual void resume() {}
    // Pulls that came later than the audio already queued could cover.
    virtual uint64_t underruns() const { return 0; }
    // Reopens with `frames`-frame buffers (same rate); false when it cannot.
    virtual bool setBufferFrames(int) { return false; }
};

} // namespace sonoquill
