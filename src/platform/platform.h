#pragma once
// The outside world of the composer, injected as one bundle: real
// implementations for the program, fakes for tests and the offline renderer.
#include "platform/log.h"
#include "platform/sound.h"
#include "platform/timer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>

namespace sonoquill {

class OsRecorder;
class SleepInhibitor;
class MixCapture;

// Uniform integer draws between two inclusive bounds.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual int64_t uniform(int64_t lo, int64_t hi) = 0;
};

// Seeded Mersenne twister; the program seeds it from the system's entropy.
class SeededRandom : public RandomSource {
public:
    explicit SeededRandom(uint64_t seed) : gen_(seed) {}
    int64_t uniform(int64_t lo, int64_t hi) override { return std::uniform_int_distribution<int64_t>(lo, hi)(gen_); }

private:
    std::mt19937_64 gen_;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds since system start, monotonic.
    virtual double microseconds() = 0;
    virtual QDateTime now() = 0;
};

class SystemClock : public Clock {
public:
    double microseconds() override;
    QDateTime now() override { return QDateTime::currentDateTime(); }
};

struct ShellResult {
    int exitCode = -1; // -1 when the command did not start or timed out
    QString output;    // collected standard output
    bool timedOut = false;
};

// Runs a program with arguments (never through a shell) and waits for it.
class ShellRunner {
public:
    virtual ~ShellRunner() = default;
    virtual ShellResult run(const QString& program, const QStringList& args, int timeoutMs) = 0;
};

class ProcessRunner : public ShellRunner {
public:
    ShellResult run(const QString& program, const QStringList& args, int timeoutMs) override;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Modal save dialog; empty when cancelled.
    virtual std::optional<QString> saveFile(const QString& title, const QString& suggestedName) = 0;
    // Modal message box with one OK button.
    virtual void message(const QString& text) = 0;
    // Modal folder dialog; empty when cancelled.
    virtual std::optional<QString> chooseFolder(const QString&) { return std::nullopt; }
    // Modal question with two buttons; true for `yes`. Without a user: no.
    virtual bool ask(const QString&, const QString&, const QString&) { return false; }
};

class QtDialogs : public Dialogs {
public:
    std::optional<QString> saveFile(const QString& title, const QString& suggestedName) override;
    void message(const QString& text) override;
    std::optional<QString> chooseFolder(const QString& title) override;
    bool ask(const QString& text, const QString& yes, const QString& no) override;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url) = 0;
};

class DesktopUrlOpener : public UrlOpener {
public:
    void open(const QUrl& url) override;
};

// For runs with no user and no outside world (offline renders, measurements):
// every command fails, dialogs are cancelled, nothing is opened.
class NullShell : public ShellRunner {
public:
    ShellResult run(const QString&, const QStringList&, int) override { return ShellResult{1, QString(), false}; }
};
class NullDialogs : public Dialogs {
public:
    std::optional<QString> saveFile(const QString&, const QString&) override { return std::nullopt; }
    void message(const QString&) override {}
};
class NullUrlOpener : public UrlOpener {
public:
    void open(const QUrl&) override {}
};

// Where the program finds its own resources and the sample library.
struct Paths {
    QString resources;   // folder with pictures/ and sounds/
    QString libraryBase; // folder in which the relative name "Sounds" is looked up
    QString sounds = {}; // the folder holding the bank folders, when chosen directly
    // Where the bank folders are: the chosen folder, else "Sounds" in the base folder.
    QString soundsFolder() const { return sounds.isEmpty() ? libraryBase + QStringLiteral("/Sounds") : sounds; }
};

// Everything main talks to outside itself. The references must outlive main.
struct Platform {
    Scheduler& scheduler;
    RandomSource& random;
    Clock& clock;
    ShellRunner& shell;
    Dialogs& dialogs;
    UrlOpener& urls;
    LogSink& log;
    SoundOpener& audio;
    Paths paths;
    // Makes the operating system's recorder used by the recorder object; null means the default.
    std::function<std::unique_ptr<OsRecorder>()> makeOsRecorder;
    // Keeps the computer awake while something records (begin/end nest);
    // null where nothing is asked of the system (tests, offline renders).
    SleepInhibitor* keepAwake = nullptr;
    // The direct capture and the last minutes of the master output; null
    // where there is no player to tap (the File menu's items stay disabled).
    MixCapture* mixCapture = nullptr;
    // Nothing is ever shown (an offline render): pictures are handed out by
    // name as always but load no pixels.
    bool showsNothing = false;
};

} // namespace sonoquill
