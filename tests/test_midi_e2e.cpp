// MIDI end to end through a JACK server of the test's own (dummy driver,
// started and stopped by PID): a controller made of RtMidi ports, a fader
// learned and moved, feedback on the controller's input, and the mapping
// still working after the program's MIDI is restarted from its settings and
// after the controller's port comes back.
#include "remote/midi_dialog.h"
#include "remote/midi_remote.h"
#include "support/harness.h"
#include "support/osc_client.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <rtmidi/RtMidi.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sonoquill;
using namespace sonoquill::remote;
using namespace sonoquill::test;

namespace {

// jackd with the dummy driver under a name of its own.
class JackServer {
public:
    JackServer() {
        if (QStandardPaths::findExecutable("jackd").isEmpty()) return;
        name_ = "sonoquill-test-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        pid_ = fork();
        if (pid_ == 0) {
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execlp("jackd", "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r", "48000", "-p", "256",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Up when a client can open a port (bounded).
        for (int i = 0; i < 100 && !up_; ++i) {
            usleep(100000);
            try {
                RtMidiOut probe(RtMidi::UNIX_JACK, "probe");
                std::string failure;
                probe.setErrorCallback(
                    [](RtMidiError::Type t, const std::string& m, void* f) {
                        if (t != RtMidiError::WARNING && t != RtMidiError::DEBUG_WARNING)
                            *static_cast<std::string*>(f) += m;
                    },
                    &failure);
                probe.openVirtualPort("probe");
                up_ = failure.empty();
            } catch (const RtMidiError&) {}
        }
    }
    ~JackServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(100000);
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
    }
    bool up() const { return up_; }

private:
    std::string name_;
    pid_t pid_ = -1;
    bool up_ = false;
};

// A controller: an output the program reads ("ctl:fader") and an input it
// sends feedback to.
struct Controller {
    Controller() : out(RtMidi::UNIX_JACK, "ctl"), in(RtMidi::UNIX_JACK, "ctl") {
        out.openVirtualPort("fader");
        in.openVirtualPort("fader");
        in.setCallback(
            [](double, std::vector<unsigned char>* m, void* self) {
                auto* c = static_cast<Controller*>(self);
                std::lock_guard lock(c->mutex);
                c->received.push_back(*m);
            },
            this);
    }
    void send(std::vector<unsigned char> m) { out.sendMessage(&m); }
    bool heard(const std::vector<unsigned char>& m) {
        std::lock_guard lock(mutex);
        return std::find(received.begin(), received.end(), m) != received.end();
    }
    void forget() {
        std::lock_guard lock(mutex);
        received.clear();
    }
    RtMidiOut out;
    RtMidiIn in;
    std::mutex mutex;
    std::vector<std::vector<unsigned char>> received;
};

// A connection made a moment ago carries messages from JACK's next cycle on;
// as a moving fader does, the message is sent again until it has an effect
// (bounded).
bool sendUntil(Controller& c, const std::vector<unsigned char>& m, const std::function<bool()>& done) {
    for (int i = 0; i < 50; ++i) {
        c.send(m);
        if (waitFor(done, 100)) return true;
    }
    return false;
}

MidiRemote* startMidi(main& w, LogSink& log, const QString& ini) {
    QString why;
    MidiRemote* m = MidiRemote::start(w, log, std::make_unique<QSettings>(ini, QSettings::IniFormat), &why);
    EXPECT_TRUE(m) << why.toStdString();
    return m;
}

} // namespace

TEST(MidiEndToEnd, LearnMoveFeedbackRestartAndReplug) {
    JackServer jack;
    if (!jack.up()) GTEST_SKIP() << "jackd (jackd2) could not be started";
    Harness h;
    main& w = h.open();
    const QString ini = h.tmp.filePath("settings.ini");
    auto controller = std::make_unique<Controller>();

    MidiRemote* midi = startMidi(w, h.log, ini);
    ASSERT_TRUE(midi);
    EXPECT_EQ(midi->api(), "Jack");
    midi->scan();
    ASSERT_TRUE(midi->inputs().contains("ctl:fader")) << midi->inputs().join(", ").toStdString();
    midi->setInputChosen("ctl:fader", true);
    ASSERT_TRUE(midi->connected("ctl:fader"));

    // Learn: choose the Music slider, move the fader.
    midi->learn(MidiTarget::Music);
    ASSERT_TRUE(sendUntil(*controller, {0xB3, 7, 100}, [&] { return midi->mappings().size() == 1; }));
    EXPECT_EQ(midi->mappings()[0].source, (MidiSource{MidiSource::Kind::Controller, "ctl:fader", 3, 7}));
    EXPECT_FALSE(midi->learning());

    // Move it: the slider follows; SysEx and clock in between change nothing.
    controller->send({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    controller->send({0xF8});
    controller->send({0xB3, 7, 0});
    ASSERT_TRUE(waitFor([&] { return w.SliderMusic->value() == 0; }));
    controller->send({0xB3, 7, 127});
    ASSERT_TRUE(waitFor([&] { return w.SliderMusic->value() == 100; }));

    // Feedback: the slider moved by hand is sent back to the controller.
    w.SliderMusic->setValue(50);
    EXPECT_TRUE(waitFor(
        [&] {
            return controller->heard({0xB3, 7, 64});
        },
        2000))
        << h.log.lines.join("\n").toStdString();
    // Back and forth within one feedback period: the controller moves its
    // fader, the hand puts the slider back to the value the controller was
    // told last; the controller shows its own value now, so it is told again.
    midi->sendFeedback();
    controller->forget();
    controller->send({0xB3, 7, 0});
    ASSERT_TRUE(waitFor([&] { return w.SliderMusic->value() == 0; }));
    w.SliderMusic->setValue(50);
    midi->sendFeedback();
    EXPECT_TRUE(waitFor([&] { return controller->heard({0xB3, 7, 64}); }, 2000));
    EXPECT_FALSE(controller->heard({0xB3, 7, 0})) << "the controller's own value is not echoed";
    // Switched off for this controller, nothing more comes.
    midi->setFeedback("ctl:fader", false);
    w.SliderMusic->setValue(20);
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(controller->heard({0xB3, 7, 25}));
    midi->setFeedback("ctl:fader", true);

    // Restart: the mapping and the picked input come back from the settings.
    delete midi;
    midi = startMidi(w, h.log, ini);
    ASSERT_TRUE(midi);
    ASSERT_EQ(midi->mappings().size(), 1u);
    ASSERT_TRUE(midi->connected("ctl:fader"));
    ASSERT_TRUE(sendUntil(*controller, {0xB3, 7, 127}, [&] { return w.SliderMusic->value() == 100; }));

    // Replug: the controller goes away and comes back after another device,
    // so it is found at another place in the list.
    controller.reset();
    ASSERT_TRUE(waitFor([&] { return !midi->inputs().contains("ctl:fader"); }, 5000));
    RtMidiOut other(RtMidi::UNIX_JACK, "another");
    other.openVirtualPort("keys");
    controller = std::make_unique<Controller>();
    ASSERT_TRUE(waitFor([&] { return midi->connected("ctl:fader") && midi->inputs().contains("ctl:fader"); }, 5000));
    ASSERT_TRUE(sendUntil(*controller, {0xB3, 7, 0}, [&] { return w.SliderMusic->value() == 0; }));

    // The dialog lists the input (ticked), the mapping and the controller's
    // feedback switch; learning from it and clearing all work.
    MidiDialog dialog(*midi, &w);
    auto* inputs = dialog.findChild<QListWidget*>("MidiInputs");
    auto* mappings = dialog.findChild<QListWidget*>("MidiMappings");
    auto* feedback = dialog.findChild<QListWidget*>("MidiFeedback");
    ASSERT_TRUE(inputs && mappings && feedback);
    const auto ticked = inputs->findItems("ctl:fader", Qt::MatchExactly);
    ASSERT_EQ(ticked.size(), 1);
    EXPECT_EQ(ticked[0]->checkState(), Qt::Checked);
    ASSERT_EQ(mappings->count(), 1);
    EXPECT_TRUE(mappings->item(0)->text().contains("CC 7")) << mappings->item(0)->text().toStdString();
    EXPECT_TRUE(mappings->item(0)->text().contains("Music"));
    ASSERT_EQ(feedback->count(), 1);
    EXPECT_EQ(feedback->item(0)->checkState(), Qt::Checked);
    auto* learn = dialog.findChild<QPushButton*>("MidiLearn");
    learn->click();
    EXPECT_EQ(learn->text(), "Abbrechen");
    ASSERT_TRUE(sendUntil(*controller, {0x93, 36, 100}, [&] { return mappings->count() == 2; }));
    EXPECT_EQ(learn->text(), "MIDI lernen");
    dialog.findChild<QPushButton*>("MidiClearAll")->click();
    EXPECT_EQ(mappings->count(), 0);
    EXPECT_TRUE(midi->mappings().empty());
    delete midi;
}
