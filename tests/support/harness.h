#pragma once
// A main window on fakes: virtual time, scripted random draws, a fixed clock,
// a scripted shell, recorded dialogs, URLs and log lines, and either a
// recording fake sound player or a real player passed in.
#include "engine/main_window.h"
#include "platform/platform.h"
#include "support/fakes.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

namespace sonoquill::test {

// A sound that remembers what was done to it.
class FakeSound : public Sound {
public:
    explicit FakeSound(QString name) : name_(std::move(name)) {}
    void play() override {
        ++plays;
        playing = true;
        looping = false;
        events.push_back("play");
    }
    void playLooping() override {
        ++loops;
        playing = true;
        looping = true;
        events.push_back("loop");
    }
    void stop() override {
        ++stops;
        playing = false;
        events.push_back("stop");
    }
    bool isPlaying() const override { return playing; }
    void setVolume(int v) override {
        vol = std::clamp(v, 0, 100);
        volumes.push_back(vol);
    }
    int volume() const override { return vol; }
    QString name() const override { return name_; }

    int plays = 0, loops = 0, stops = 0;
    bool playing = false, looping = false;
    int vol = 100;
    std::vector<int> volumes;
    std::vector<QString> events;

private:
    QString name_;
};

// Opens any non-empty regular file as a FakeSound; remembers every open.
class FakeAudio : public SoundOpener {
public:
    SoundPtr open(const QString& path) override;
    QStringList opened;  // every path asked for
    QStringList refused; // paths that did not open
    // The sounds handed out, by file name (the latest one per name).
    std::shared_ptr<FakeSound> byName(const QString& fileName) const;
    std::vector<std::shared_ptr<FakeSound>> sounds;
};

// Answers commands from a table; records every call.
class FakeShell : public ShellRunner {
public:
    std::function<ShellResult(const QString&, const QStringList&)> answer;
    QStringList calls;
    ShellResult run(const QString& program, const QStringList& args, int) override {
        calls << (program + " " + args.join(' '));
        if (answer) return answer(program, args);
        return ShellResult{1, QString(), false};
    }
};

// Writes a library folder: files of a few bytes (FakeAudio opens any non-empty file).
// banks maps "BankMusic" -> {"a.wav", "b.mp3"}.
void writeFakeLibrary(const QString& base, const std::vector<std::pair<QString, QStringList>>& banks);

struct Harness {
    // timers: the scheduler the window runs on (default: this harness's virtual time).
    explicit Harness(QString libraryBase = QString(), SoundOpener* player = nullptr, Scheduler* timers = nullptr);
    ~Harness();

    // Constructs the window (controls, popups) without opening it.
    main& create();
    // Constructs and opens it (Event_Open).
    main& open();
    main& w() { return *window; }

    // Advances virtual time.
    void advance(int64_t ms) { scheduler.advance(ms); }
    // The fake sound of a built-in resource or sample by file name (null if never opened).
    std::shared_ptr<FakeSound> sound(const QString& fileName) const { return audio.byName(fileName); }

    QTemporaryDir tmp;
    VirtualScheduler scheduler;
    ScriptedRandom random;
    FakeClock clock;
    FakeShell shell;
    FakeDialogs dialogs;
    FakeUrlOpener urls;
    MemoryLog log;
    FakeAudio audio;
    Platform platform;
    std::unique_ptr<main> window;
};

// Board helpers.
QPoint windowPos(main& w, QWidget* c);
void placeCursor(main& w, int left, int top);

} // namespace sonoquill::test
