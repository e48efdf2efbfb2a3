#pragma once
// The sound player the composer talks to: a Sound is a handle on one opened
// file (shared decoded data + volume + its voices); the player opens files and
// mixes every sounding voice.
//
// Thread contract: a SoundOpener and every Sound it hands out belong to one
// thread, the UI thread that created the opener. Every method here, and the
// destruction of a Sound, happens on that thread; none of them blocks on the
// audio thread. Sounding happens elsewhere (on the audio thread): a call
// queues a command for it and returns at once.
#include <QString>
#include <functional>
#include <memory>

namespace sonoquill {

class Sound {
public:
    virtual ~Sound() = default;
    // Plays from the start, once. If the sound is still sounding it restarts.
    virtual void play() = 0;
    // Plays from the start and wraps sample-exactly until stopped.
    virtual void playLooping() = 0;
    // Stops every voice of this sound (with a short fade, never a click).
    virtual void stop() = 0;
    // True from play()/playLooping() until the last voice has ended or was
    // stopped. It first takes the player's reports (voices that ended since
    // the last call), so a sound that has just played out reads false without
    // any timer having run.
    virtual bool isPlaying() const = 0;
    // 0 (silence) .. 100 (unity); values outside are clamped. Carries over between plays.
    virtual void setVolume(int volume) = 0;
    virtual int volume() const = 0;
    // File name with extension (or the resource name).
    virtual QString name() const = 0;
};

using SoundPtr = std::shared_ptr<Sound>;

class SoundOpener {
public:
    virtual ~SoundOpener() = default;
    // Decides at once (header probe) whether the file is a sound and returns it,
    // or nullptr when it cannot be opened. Decoding may continue in the
    // background; a sound played before then starts (on the audio thread, the
    // caller never waits) as soon as its first frames are decoded.
    virtual SoundPtr open(const QString& path) = 0;
    // Why the latest open() refused a file it could have read (an absurd
    // format); empty for files that are simply not sounds, and after a success.
    virtual QString lastOpenError() const { return QString(); }
};

} // namespace sonoquill
