// Outside control, measured: the delay from an OSC message (and, where a JACK
// server runs, a MIDI control change) to the slider's new value, against a
// floor measured in the same run (the same datagram to a bare receiver
// thread that hands the value to the UI thread and sets a plain slider); and
// a flood of 100,000 OSC messages in ten seconds: the UI thread's longest
// wait (the lateness of a 10 ms timer) against the same timer without the
// flood, and the resident memory before and after; then the same for a MIDI
// controller sending 100,000 control changes in ten seconds through JACK.
//   remote_latency [MESSAGES]        (bench/remote_latency.sh runs it, with JACK)
#include "audio/sound_player.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "remote/midi_remote.h"
#include "remote/osc_remote.h"
#include "support/harness.h"
#include "support/osc_client.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <SDL2/SDL.h>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <rtmidi/RtMidi.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace sonoquill;
using namespace sonoquill::remote;
using namespace sonoquill::test;
using Steady = std::chrono::steady_clock;

namespace {

class SilentLog : public LogSink {
public:
    void line(const QString&) override {}
};

struct Summary {
    double median = 0, p99 = 0, max = 0;
};

Summary summarise(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

long residentKiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Sends from a thread of its own; each message waits until the slider shows
// it (read through an atomic the UI thread sets), then a pause.
std::vector<double> measure(int count, const std::function<void(int value)>& send, std::atomic<int>& shown,
                            std::atomic<int64_t>& shownAt) {
    std::vector<double> delays;
    std::thread sender([&] {
        for (int i = 0; i < count; ++i) {
            const int v = 10 + (i % 2) * 50 + (i % 7);
            const auto t0 = Steady::now();
            send(v);
            const auto limit = t0 + std::chrono::seconds(2);
            while (shown.load() != v && Steady::now() < limit)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (shown.load() == v) delays.push_back(double(shownAt.load() - t0.time_since_epoch().count()) / 1e6);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    sender.join();
    return delays;
}

// The floor: a bare UDP receiver thread that hands each value to the UI thread.
std::vector<double> floorDelays(int count, QSlider& slider, std::atomic<int>& shown, std::atomic<int64_t>& shownAt) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        char buffer[64];
        while (!stop) {
            timeval tv{0, 100000};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 4) continue;
            int v;
            std::memcpy(&v, buffer, 4);
            QMetaObject::invokeMethod(
                &slider, [&slider, v] { slider.setValue(v); }, Qt::QueuedConnection);
        }
    });
    OscClient client;
    auto d = measure(
        count, [&](int v) { client.send(port, std::string(reinterpret_cast<const char*>(&v), 4)); }, shown, shownAt);
    stop = true;
    receiver.join();
    ::close(fd);
    return d;
}

void print(const char* what, const Summary& s, const Summary& floor) {
    std::printf("%-34s median %7.3f ms  p99 %7.3f ms  max %7.3f ms   (floor median %.3f, p99 %.3f; ratio of medians "
                "%.2f)\n",
                what, s.median, s.p99, s.max, floor.median, floor.p99, floor.median > 0 ? s.median / floor.median : 0);
}

// The lateness of a 10 ms timer on the UI thread for `ms`, while `during` runs on another thread.
std::vector<double> uiWaits(int ms, const std::function<void()>& during) {
    std::vector<double> late;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    auto last = Steady::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Steady::now();
        late.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - last).count() - 10.0));
        last = now;
    });
    tick.start(10);
    std::thread t(during);
    QTimer::singleShot(ms, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    t.join();
    return late;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 300;

    Harness h;
    sonoquill::main& w = h.open();
    std::atomic<int> shown{-1};
    std::atomic<int64_t> shownAt{0};
    QObject::connect(w.SliderAtmo, &QSlider::valueChanged, [&](int v) {
        shownAt = Steady::now().time_since_epoch().count();
        shown = v;
    });
    QSlider bare;
    QObject::connect(&bare, &QSlider::valueChanged, [&](int v) {
        shownAt = Steady::now().time_since_epoch().count();
        shown = v;
    });

    QString why;
    OscRemote* osc = OscRemote::start(w, h.log, "127.0.0.1", 0, &why);
    if (!osc) {
        std::fprintf(stderr, "OSC: %s\n", qPrintable(why));
        return 1;
    }
    // Alternate floor and program runs, three rounds, so both see the same machine.
    std::vector<double> floorAll, oscAll;
    for (int round = 0; round < 3; ++round) {
        auto f = floorDelays(count / 3, bare, shown, shownAt);
        floorAll.insert(floorAll.end(), f.begin(), f.end());
        OscClient client;
        auto o = measure(
            count / 3, [&](int v) { client.send(osc->port(), oscMessageF("/sonoquill/bank/Atmo/volume", float(v))); },
            shown, shownAt);
        oscAll.insert(oscAll.end(), o.begin(), o.end());
    }
    std::printf("messages per measurement: %zu floor, %zu OSC\n", floorAll.size(), oscAll.size());
    const Summary floor = summarise(floorAll);
    print("OSC message -> slider value", summarise(oscAll), floor);

    // MIDI, where a JACK server (or an ALSA sequencer) is there.
    QTemporaryDir tmp;
    MidiRemote* midi =
        MidiRemote::start(w, h.log, std::make_unique<QSettings>(tmp.filePath("midi.ini"), QSettings::IniFormat), &why);
    if (midi) {
        RtMidiOut out(RtMidi::UNIX_JACK, "benchctl");
        out.openVirtualPort("fader");
        midi->scan();
        midi->setInputChosen("benchctl:fader", true);
        midi->learn(MidiTarget::Atmo);
        std::vector<unsigned char> first{0xB0, 1, 0};
        out.sendMessage(&first);
        QElapsedTimer wait;
        wait.start();
        while (midi->mappings().empty() && wait.elapsed() < 3000) QCoreApplication::processEvents();
        // The slider value v as a controller value (v of 100 is exact for these v).
        auto moveFader = [&](int v) {
            std::vector<unsigned char> cc{
                0xB0, 1, (unsigned char)(MidiMap::toMidi(Control::Atmo, MidiSource::Kind::Controller, v))};
            out.sendMessage(&cc);
        };
        // Three rounds of the fader's moves, each until its value is shown.
        auto faderRounds = [&] {
            std::vector<double> all;
            for (int round = 0; round < 3; ++round) {
                auto m = measure(count / 3, moveFader, shown, shownAt);
                all.insert(all.end(), m.begin(), m.end());
            }
            return all;
        };
        const std::vector<double> midiAll = faderRounds();
        // The MIDI floor: a bare RtMidi input on the same output, handing the
        // value to the UI thread to set a plain slider (the JACK cycle is in both).
        std::vector<double> midiFloor;
        {
            RtMidiIn bareIn(RtMidi::UNIX_JACK, "benchfloor");
            for (unsigned i = 0; i < bareIn.getPortCount(); ++i)
                if (bareIn.getPortName(i) == "benchctl:fader") bareIn.openPort(i, "floor");
            struct Target {
                QSlider* slider;
            } target{&bare};
            bareIn.setCallback(
                [](double, std::vector<unsigned char>* m, void* t) {
                    if (m->size() < 3) return;
                    QSlider* sl = static_cast<Target*>(t)->slider;
                    const int v = MidiMap::toSlider(Control::Atmo, MidiSource::Kind::Controller, (*m)[2]);
                    QMetaObject::invokeMethod(
                        sl, [sl, v] { sl->setValue(v); }, Qt::QueuedConnection);
                },
                &target);
            // Connections take effect at the next JACK cycle.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 200) QCoreApplication::processEvents();
            // The program's input is connected to the same output: keep it from moving its slider meanwhile.
            midi->clearMappings();
            midiFloor = faderRounds();
        }
        print("MIDI control change -> slider", summarise(midiAll), summarise(midiFloor));
        std::printf("MIDI deliveries matched: %zu of %d\n", midiAll.size(), 3 * (count / 3));
    } else {
        std::printf("MIDI: not measured (%s)\n", qPrintable(why));
    }

    // The flood: 100,000 messages in ten seconds, half of them to an unknown
    // address, to a second window that plays: the example library on the
    // real sound player (SDL's output, the dummy driver unless one is named),
    // on Qt's timers, the composer started.
    QtScheduler timers;
    SilentLog quietLog;
    auto player = SoundPlayer::createWithDevice(quietLog);
    Harness playing(QStringLiteral(SONOQUILL_BUILD_DIR), player.get(), &timers);
    sonoquill::main& pw = playing.open();
    pw.pbStart->click();
    OscRemote* flooded = OscRemote::start(pw, playing.log, "127.0.0.1", 0, &why);
    if (!flooded) return 1;
    const uint64_t underrunsAtStart = player->outputUnderruns();
    const long beforeQuiet = residentKiB();
    const auto quiet = summarise(uiWaits(10000, [] {}));
    const uint64_t underrunsQuiet = player->outputUnderruns() - underrunsAtStart;
    const long before = residentKiB();
    const auto flood = summarise(uiWaits(11000, [&] {
        OscClient client;
        const std::string unknown = oscMessage("/sonoquill/nothing");
        const auto start = Steady::now();
        for (int i = 0; i < 100000; ++i) {
            client.send(flooded->port(), i % 2 ? unknown : oscMessageF("/sonoquill/bank/Atmo/volume", float(i % 101)));
            if (i % 100 == 99) std::this_thread::sleep_until(start + std::chrono::microseconds(100LL * (i + 1)));
        }
    }));
    const long after = residentKiB();
    const uint64_t underrunsFlood = player->outputUnderruns() - underrunsAtStart - underrunsQuiet;
    std::printf("UI-thread wait, 10 ms timer lateness, composer playing: 10 s quiet median %.3f p99 %.3f max %.3f ms; "
                "11 s with the flood median %.3f p99 %.3f max %.3f ms\n",
                quiet.median, quiet.p99, quiet.max, flood.median, flood.p99, flood.max);
    const char* driver = SDL_GetCurrentAudioDriver();
    std::printf("audio underruns: %llu in the quiet 10 s, %llu in the 11 s of the flood (output buffer %d frames, "
                "SDL audio driver %s)\n",
                (unsigned long long)underrunsQuiet, (unsigned long long)underrunsFlood, player->outputBufferFrames(),
                driver ? driver : "none");
    std::printf("flood: %lld messages read, %lld unknown, %lld coalesced, %lld wakes of the UI thread; resident memory "
                "%ld KiB before, %ld KiB after (the 10 s before it: %+ld KiB, the composer's own draws)\n",
                (long long)flooded->server().counts().messages.load(),
                (long long)flooded->server().counts().unknown.load(), (long long)flooded->queue().coalesced(),
                (long long)flooded->queue().wakes(), before, after, before - beforeQuiet);

    // A MIDI controller that sends without pause: 100,000 control changes in
    // ten seconds through JACK to the same playing window's Atmo slider
    // (learned first), against the UI thread's and the sound's quiet figures above.
    QTemporaryDir floodDir;
    MidiRemote* floodMidi = MidiRemote::start(
        pw, playing.log, std::make_unique<QSettings>(floodDir.filePath("midi.ini"), QSettings::IniFormat), &why);
    if (floodMidi) {
        RtMidiOut out(RtMidi::UNIX_JACK, "floodctl");
        out.openVirtualPort("fader");
        floodMidi->scan();
        floodMidi->setInputChosen("floodctl:fader", true);
        floodMidi->learn(MidiTarget::Atmo);
        QElapsedTimer wait;
        wait.start();
        std::vector<unsigned char> first{0xB0, 1, 0};
        while (floodMidi->mappings().empty() && wait.elapsed() < 3000) {
            out.sendMessage(&first);
            const auto until = wait.elapsed() + 20;
            while (wait.elapsed() < until) QCoreApplication::processEvents();
        }
        const uint64_t underrunsBefore = player->outputUnderruns();
        const long rssBefore = residentKiB();
        const auto midiFlood = summarise(uiWaits(11000, [&] {
            const auto start = Steady::now();
            for (int i = 0; i < 100000; ++i) {
                std::vector<unsigned char> cc{0xB0, 1, (unsigned char)(i % 128)};
                out.sendMessage(&cc);
                if (i % 100 == 99) std::this_thread::sleep_until(start + std::chrono::microseconds(100LL * (i + 1)));
            }
            // At rest at the top (sent after the flood, as a fader stops).
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::vector<unsigned char> last{0xB0, 1, 127};
            out.sendMessage(&last);
        }));
        std::printf("MIDI flood (100,000 CC in 10 s through JACK): UI-thread wait median %.3f p99 %.3f max %.3f ms; "
                    "underruns %llu; dropped in the input's ring %lld; coalesced %lld, wakes %lld; Atmo at the end %d "
                    "(127 sent last: 100); resident memory %+ld KiB\n",
                    midiFlood.median, midiFlood.p99, midiFlood.max,
                    (unsigned long long)(player->outputUnderruns() - underrunsBefore), (long long)floodMidi->dropped(),
                    (long long)floodMidi->queue().coalesced(), (long long)floodMidi->queue().wakes(),
                    pw.SliderAtmo->value(), residentKiB() - rssBefore);
        delete floodMidi;
    }
    pw.pbStart->click();
    return 0;
}
