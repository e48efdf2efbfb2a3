// MIDI control: reading the byte stream, learning, mappings that outlive a
// replug and a restart, and the feedback sent back to the controller.
#include "remote/midi_feedback.h"
#include "remote/midi_inbox.h"
#include "remote/midi_input.h"
#include "remote/midi_map.h"
#include "remote/midi_parser.h"

#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace sonoquill::remote;
using K = MidiEvent::Kind;

namespace {
std::vector<Action> actionsOf(const std::vector<Command>& batch) {
    std::vector<Action> out;
    for (const Command& c : batch)
        if (const auto* a = std::get_if<ActionCommand>(&c)) out.push_back(a->action);
    return out;
}
} // namespace

TEST(MidiParser, TableOfByteStreams) {
    struct Row {
        const char* what;
        std::vector<std::vector<uint8_t>> chunks;
        std::vector<MidiEvent> events;
    };
    const Row rows[] = {
        {"control change", {{0xB0, 7, 100}}, {{K::ControlChange, 0, 7, 100}}},
        {"running status",
         {{0xB2, 7, 1, 7, 2, 8, 3}},
         {{K::ControlChange, 2, 7, 1}, {K::ControlChange, 2, 7, 2}, {K::ControlChange, 2, 8, 3}}},
        {"note on, velocity 0 is a note off",
         {{0x91, 60, 90, 60, 0}},
         {{K::NoteOn, 1, 60, 90}, {K::NoteOff, 1, 60, 0}}},
        {"note off", {{0x8F, 61, 64}}, {{K::NoteOff, 15, 61, 64}}},
        {"pitch bend", {{0xE0, 0x7F, 0x7F, 0x00, 0x40}}, {{K::PitchBend, 0, 0, 16383}, {K::PitchBend, 0, 0, 8192}}},
        {"split across chunks",
         {{0xB0}, {7}, {55, 7}, {56}},
         {{K::ControlChange, 0, 7, 55}, {K::ControlChange, 0, 7, 56}}},
        {"clock inside a message", {{0xB0, 0xF8, 7, 0xF8, 9, 0xFA, 0xFC, 0xFE}}, {{K::ControlChange, 0, 7, 9}}},
        {"SysEx skipped, running status ends",
         {{0xB0, 7, 1, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 7, 2}},
         {{K::ControlChange, 0, 7, 1}}},
        {"SysEx across chunks", {{0xF0, 1, 2}, {3, 0xF7, 0xB0, 1, 2}}, {{K::ControlChange, 0, 1, 2}}},
        {"program change and aftertouch dropped, status runs on",
         {{0xC0, 5, 6, 0xD0, 9, 0xB0, 1, 1}},
         {{K::ControlChange, 0, 1, 1}}},
        {"a new status mid-message starts over", {{0xB0, 7, 0x90, 60, 100}}, {{K::NoteOn, 0, 60, 100}}},
        {"data bytes before any status", {{7, 9, 100}}, {}},
        {"song position drops its data", {{0xF2, 1, 2, 3}}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        MidiParser p;
        std::vector<MidiEvent> got;
        for (const auto& c : r.chunks) {
            const auto e = p.feed(c.data(), c.size());
            got.insert(got.end(), e.begin(), e.end());
        }
        EXPECT_EQ(got, r.events);
    }
}

TEST(MidiMap, StablePortNamesDropTheSystemsNumbers) {
    EXPECT_EQ(stablePortName("nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0"), "nanoKONTROL2:nanoKONTROL2 MIDI 1");
    EXPECT_EQ(stablePortName("nanoKONTROL2:nanoKONTROL2 MIDI 1 28:0"), "nanoKONTROL2:nanoKONTROL2 MIDI 1");
    EXPECT_EQ(stablePortName("fader:out"), "fader:out");
    EXPECT_EQ(stablePortName("Synth 2"), "Synth 2");
}

TEST(MidiMap, LearnAFaderThenItMovesTheSlider) {
    MidiMap map;
    // Nothing is mapped yet.
    EXPECT_EQ(map.handle("fader:out", {K::ControlChange, 0, 7, 64}).kind, MidiRequest::Kind::None);
    map.learn(MidiTarget::Music);
    const MidiRequest learned = map.handle("fader 20:0", {K::ControlChange, 3, 7, 64});
    ASSERT_EQ(learned.kind, MidiRequest::Kind::Learned);
    EXPECT_EQ(learned.learned.target, MidiTarget::Music);
    EXPECT_EQ(learned.learned.source, (MidiSource{MidiSource::Kind::Controller, "fader", 3, 7}));
    EXPECT_FALSE(map.learning());
    // The same fader, back under another client number.
    for (auto [midi, slider] : std::vector<std::pair<int, int>>{{0, 0}, {127, 100}, {64, 50}, {1, 1}}) {
        const MidiRequest r = map.handle("fader 31:0", {K::ControlChange, 3, 7, uint8_t(midi)});
        ASSERT_EQ(r.kind, MidiRequest::Kind::Value);
        EXPECT_EQ(r.control, Control::Music);
        EXPECT_EQ(r.value, slider) << midi;
    }
    // Another channel, another controller, another port: not this mapping.
    EXPECT_EQ(map.handle("fader", {K::ControlChange, 4, 7, 1}).kind, MidiRequest::Kind::None);
    EXPECT_EQ(map.handle("fader", {K::ControlChange, 3, 8, 1}).kind, MidiRequest::Kind::None);
    EXPECT_EQ(map.handle("other", {K::ControlChange, 3, 7, 1}).kind, MidiRequest::Kind::None);
}

TEST(MidiMap, PeriodUsesItsOwnRangeAndPitchBendItsFourteenBits) {
    MidiMap map;
    map.add({{MidiSource::Kind::PitchBend, "wheel", 0, 0}, MidiTarget::Tempo});
    map.add({{MidiSource::Kind::Controller, "box", 0, 1}, MidiTarget::Tempo});
    EXPECT_EQ(map.handle("wheel", {K::PitchBend, 0, 0, 0}).value, 10);
    EXPECT_EQ(map.handle("wheel", {K::PitchBend, 0, 0, 16383}).value, 100);
    EXPECT_EQ(map.handle("wheel", {K::PitchBend, 0, 0, 8192}).value, 55);
    EXPECT_EQ(map.handle("box", {K::ControlChange, 0, 1, 0}).value, 10);
    for (int v : {10, 37, 55, 100}) {
        EXPECT_EQ(MidiMap::toSlider(Control::Tempo, MidiSource::Kind::Controller,
                                    MidiMap::toMidi(Control::Tempo, MidiSource::Kind::Controller, v)),
                  v);
        EXPECT_EQ(MidiMap::toSlider(Control::Tempo, MidiSource::Kind::PitchBend,
                                    MidiMap::toMidi(Control::Tempo, MidiSource::Kind::PitchBend, v)),
                  v);
    }
}

TEST(MidiMap, KeysPressButtonsOnceAndTheirReleaseIsNotLearned) {
    MidiMap map;
    map.learn(MidiTarget::StartStop);
    ASSERT_EQ(map.handle("pads", {K::NoteOn, 9, 36, 100}).kind, MidiRequest::Kind::Learned);
    map.learn(MidiTarget::Capture);
    // The release of the key just learned does not take the next learning.
    EXPECT_EQ(map.handle("pads", {K::NoteOff, 9, 36, 0}).kind, MidiRequest::Kind::None);
    ASSERT_EQ(map.handle("pads", {K::ControlChange, 9, 20, 127}).kind, MidiRequest::Kind::Learned);
    map.learn(MidiTarget::Keep);
    ASSERT_EQ(map.handle("pads", {K::NoteOn, 9, 38, 1}).kind, MidiRequest::Kind::Learned);

    struct Row {
        MidiEvent e;
        MidiRequest::Kind kind;
        Action action;
    };
    const Row rows[] = {
        {{K::NoteOn, 9, 36, 100}, MidiRequest::Kind::Press, Action::StartStop},
        {{K::NoteOff, 9, 36, 0}, MidiRequest::Kind::None, {}},
        {{K::ControlChange, 9, 20, 127}, MidiRequest::Kind::Press, Action::CaptureToggle},
        {{K::ControlChange, 9, 20, 0}, MidiRequest::Kind::None, {}},
        {{K::NoteOn, 9, 38, 1}, MidiRequest::Kind::Press, Action::Keep},
    };
    for (const Row& r : rows) {
        const MidiRequest got = map.handle("pads", r.e);
        EXPECT_EQ(got.kind, r.kind) << int(r.e.number);
        if (r.kind == MidiRequest::Kind::Press) { EXPECT_EQ(got.action, r.action); }
    }
}

TEST(MidiMap, ASourceMapsToOneControlAndMappingsClearOneByOneOrAll) {
    MidiMap map;
    map.learn(MidiTarget::Atmo);
    map.handle("f", {K::ControlChange, 0, 1, 5});
    map.learn(MidiTarget::Voice);
    map.handle("f", {K::ControlChange, 0, 1, 5}); // learned again: the fader now moves Voice
    map.learn(MidiTarget::Master);
    map.handle("f", {K::ControlChange, 0, 2, 5});
    ASSERT_EQ(map.mappings().size(), 2u);
    EXPECT_EQ(map.handle("f", {K::ControlChange, 0, 1, 0}).control, Control::Voice);
    map.remove(0);
    ASSERT_EQ(map.mappings().size(), 1u);
    EXPECT_EQ(map.mappings()[0].target, MidiTarget::Master);
    map.clear();
    EXPECT_TRUE(map.mappings().empty());
}

TEST(MidiMap, MappingsSurviveARestartThroughTheSettings) {
    QTemporaryDir dir;
    const QString file = dir.filePath("sonoquill.ini");
    {
        MidiMap map;
        map.add({{MidiSource::Kind::Controller, "nanoKONTROL2:nanoKONTROL2 MIDI 1", 0, 0}, MidiTarget::Atmo});
        map.add({{MidiSource::Kind::Note, "pads", 9, 36}, MidiTarget::StartStop});
        map.add({{MidiSource::Kind::PitchBend, "wheel", 15, 0}, MidiTarget::Tempo});
        map.setFeedback("pads", false);
        QSettings s(file, QSettings::IniFormat);
        map.save(s);
    }
    {
        // A row another version might have written, and one damaged by hand.
        QSettings s(file, QSettings::IniFormat);
        s.setValue("midi/mappings/4/port", "x");
        s.setValue("midi/mappings/4/kind", "aftertouch");
        s.setValue("midi/mappings/4/channel", 1);
        s.setValue("midi/mappings/4/number", 1);
        s.setValue("midi/mappings/4/control", "Atmo");
        s.setValue("midi/mappings/size", 4);
    }
    QSettings s(file, QSettings::IniFormat);
    MidiMap loaded;
    loaded.load(s);
    ASSERT_EQ(loaded.mappings().size(), 3u);
    EXPECT_EQ(loaded.mappings()[0].source.port, "nanoKONTROL2:nanoKONTROL2 MIDI 1");
    EXPECT_EQ(loaded.mappings()[1], (MidiMapping{{MidiSource::Kind::Note, "pads", 9, 36}, MidiTarget::StartStop}));
    EXPECT_EQ(loaded.mappings()[2].source.channel, 15);
    EXPECT_FALSE(loaded.feedback("pads"));
    EXPECT_TRUE(loaded.feedback("wheel"));
    // The controller found under a new client number still moves Atmo.
    EXPECT_EQ(loaded.handle("nanoKONTROL2:nanoKONTROL2 MIDI 1 36:0", {K::ControlChange, 0, 0, 127}).value, 100);
}

TEST(MidiMap, FeedbackSendsTheNewValueBackUnlessSwitchedOff) {
    MidiMap map;
    map.add({{MidiSource::Kind::Controller, "motor", 2, 7}, MidiTarget::Music});
    map.add({{MidiSource::Kind::Note, "motor", 2, 40}, MidiTarget::StartStop});
    map.add({{MidiSource::Kind::PitchBend, "wheel", 0, 0}, MidiTarget::Tempo});
    map.add({{MidiSource::Kind::Controller, "quiet", 0, 1}, MidiTarget::Music});
    map.setFeedback("quiet", false);
    RemoteState before, after;
    before.volume[size_t(Control::Music)] = 10;
    before.tempo = 10;
    after = before;
    EXPECT_TRUE(map.feedbackFor(before, after).empty());
    after.volume[size_t(Control::Music)] = 100;
    after.running = true;
    after.tempo = 100;
    const auto fb = map.feedbackFor(before, after);
    using Out = std::pair<QString, std::vector<uint8_t>>;
    EXPECT_EQ(fb,
              (std::vector<Out>{{"motor", {0xB2, 7, 127}}, {"motor", {0x92, 40, 127}}, {"wheel", {0xE0, 0x7F, 0x7F}}}));
    map.setFeedback("quiet", true);
    EXPECT_EQ(map.feedbackFor(before, after).size(), 4u);
}

// What each controller is told: not its own value back, the slider's value
// where it did not follow or moved on (however soon), every other controller
// on the same control, nothing where feedback is off, and a controller
// mapped later only what changes after.
TEST(MidiFeedback, EachControllerIsToldWhatItDoesNotShowAlready) {
    using Kind = MidiSource::Kind;
    using Out = std::vector<std::pair<QString, std::vector<uint8_t>>>;
    MidiMap map;
    map.add({{Kind::Controller, "a", 0, 7}, MidiTarget::Music});
    map.add({{Kind::Controller, "b", 1, 7}, MidiTarget::Music});
    map.add({{Kind::Controller, "a", 0, 8}, MidiTarget::Tempo});
    RemoteState s;
    s.tempo = 50;
    s.volume[size_t(Control::Music)] = 50;
    MidiFeedback fb(s);
    EXPECT_TRUE(fb.update(map, s).empty());

    // a moves Music to the top and the slider follows: b is told, a is not.
    fb.shown("a", Control::Music, 100);
    s.volume[size_t(Control::Music)] = 100;
    EXPECT_EQ(fb.update(map, s), (Out{{"b", {0xB1, 7, 127}}}));
    // a asks for Period 10, which is refused: a is told where Period is.
    fb.shown("a", Control::Tempo, 10);
    EXPECT_EQ(fb.update(map, s),
              (Out{{"a", {0xB0, 8, uint8_t(MidiMap::toMidi(Control::Tempo, Kind::Controller, 50))}}}));
    // a pulls Music down and the hand puts the slider back before the next
    // update: the state is as before, yet a shows 0 and is told.
    fb.shown("a", Control::Music, 0);
    EXPECT_EQ(fb.update(map, s), (Out{{"a", {0xB0, 7, 127}}}));
    // Feedback off for b: a hand's change reaches a only.
    map.setFeedback("b", false);
    s.volume[size_t(Control::Music)] = 0;
    EXPECT_EQ(fb.update(map, s), (Out{{"a", {0xB0, 7, 0}}}));
    // A controller mapped later is told the changes after, not the history.
    map.add({{Kind::Controller, "c", 2, 1}, MidiTarget::Atmo});
    EXPECT_TRUE(fb.update(map, s).empty());
    s.volume[size_t(Control::Atmo)] = 100;
    EXPECT_EQ(fb.update(map, s), (Out{{"c", {0xB2, 1, 127}}}));
}

// A controller that sends without pause: a hundred thousand control
// changes, in deliveries of any size with running status, some cut in the
// middle of a message, clock bytes in between.
TEST(MidiInput, AControllerSendingWithoutPauseKeepsTheQueueBoundedAndTheLastValue) {
    MidiMap map;
    std::mutex mutex;
    CommandQueue queue;
    int wakes = 0;
    queue.setWake([&] { ++wakes; });
    MidiParser parser;
    map.learn(MidiTarget::Voice);
    const uint8_t first[] = {0xB5, 11, 3};
    deliverMidi("ctl:out 20:0", parser, map, mutex, queue, first, sizeof first);
    ASSERT_EQ(map.mappings().size(), 1u);
    EXPECT_EQ(actionsOf(queue.take()), std::vector<Action>{Action::MappingsChanged});

    std::vector<uint8_t> stream;
    for (int i = 0; i < 100000; ++i) {
        if (i % 1000 == 0) stream.push_back(0xB5); // status now and then, running status between
        stream.push_back(11);
        if (i % 7 == 0) stream.push_back(0xF8);
        stream.push_back(uint8_t(i % 128));
    }
    stream.push_back(11);
    stream.push_back(127);
    int maxPending = 0;
    for (size_t at = 0, chunk = 1; at < stream.size(); at += chunk, chunk = chunk % 13 + 1) {
        deliverMidi("ctl:out 20:0", parser, map, mutex, queue, stream.data() + at, std::min(chunk, stream.size() - at));
        maxPending = std::max(maxPending, queue.pending());
    }
    EXPECT_EQ(maxPending, 1);
    EXPECT_EQ(wakes, 2);
    const auto batch = queue.take();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(std::get<ValueCommand>(batch[0]).control, Control::Voice);
    EXPECT_EQ(std::get<ValueCommand>(batch[0]).value, 100);
    EXPECT_EQ(queue.coalesced(), 100000);
}

// The ring between the MIDI thread and the worker: deliveries of any size
// come out whole and in order across the wrap; a delivery that does not fit
// is refused at once (the caller counts it), never waited for.
TEST(MidiByteRing, FullRingRefusesWholeDeliveriesAndTheRestComeOutInOrder) {
    auto ring = std::make_unique<MidiByteRing>();
    std::vector<uint8_t> out;
    EXPECT_FALSE(ring->pop(out));
    const uint8_t none = 0;
    EXPECT_FALSE(ring->push(&none, 0));
    std::vector<uint8_t> largest(MidiByteRing::kLargest + 1, 0x42);
    EXPECT_FALSE(ring->push(largest.data(), largest.size()));
    ASSERT_TRUE(ring->push(largest.data(), MidiByteRing::kLargest));
    EXPECT_FALSE(ring->push(&none, 1)) << "full";
    ASSERT_TRUE(ring->pop(out));
    EXPECT_EQ(out, std::vector<uint8_t>(MidiByteRing::kLargest, 0x42));
    EXPECT_TRUE(ring->empty());

    // Rounds of filling to the brim and emptying, sizes 1..13, so every
    // length field and body lands across the end of the buffer sooner or later.
    uint8_t next = 0;
    size_t size = 1;
    for (int round = 0; round < 40; ++round) {
        std::vector<std::vector<uint8_t>> in;
        size_t bytes = 0;
        for (;;) {
            std::vector<uint8_t> d(size);
            for (uint8_t& b : d) b = next++;
            if (!ring->push(d.data(), d.size())) break;
            bytes += d.size() + 2;
            in.push_back(std::move(d));
            size = size % 13 + 1;
        }
        EXPECT_GT(bytes, MidiByteRing::kCapacity - 15) << "round " << round;
        EXPECT_LE(bytes, MidiByteRing::kCapacity);
        std::vector<std::vector<uint8_t>> back;
        // Half out, more in, then all out: the consumer overtakes nothing.
        for (size_t i = 0; i < in.size() / 2 && ring->pop(out); ++i) back.push_back(out);
        const uint8_t extra[] = {0xB0, uint8_t(round), 1};
        ASSERT_TRUE(ring->push(extra, sizeof extra));
        in.emplace_back(extra, extra + 3);
        while (ring->pop(out)) back.push_back(out);
        ASSERT_EQ(back, in) << "round " << round;
    }
}

namespace {
// The mappings, the queue and an inbox whose worker hands deliveries to them,
// as MidiRemote wires them.
struct InboxFixture {
    explicit InboxFixture(std::function<void()> beforeEach = {})
        : inbox([this, beforeEach](const QString& port, MidiParser& parser, const uint8_t* data, size_t size) {
              if (beforeEach) beforeEach();
              handled.fetch_add(1);
              deliverMidi(port, parser, map, mutex, queue, data, size);
          }) {
        map.add({{MidiSource::Kind::Controller, "ctl:out", 5, 11}, MidiTarget::Voice});
    }
    MidiMap map;
    std::mutex mutex;
    CommandQueue queue;
    std::atomic<int64_t> handled{0};
    MidiInbox inbox;
};

// Bounded waiting for something another thread does.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}
} // namespace

// While the worker is busy the MIDI thread's deliveries fill the ring; the
// ones beyond it are dropped and counted, posting never waits, and what got
// in is handled in order once the worker is free.
TEST(MidiInbox, WhileTheWorkerIsBusyAFullRingDropsAndCounts) {
    std::atomic<bool> hold{true}, held{false};
    InboxFixture f([&] {
        held = true;
        for (int i = 0; i < 20000 && hold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto channel = f.inbox.open("ctl:out");
    const uint8_t first[] = {0xB5, 11, 1};
    channel->post(first, sizeof first);
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    // The worker is inside the first delivery; 5 bytes a delivery fill the ring after kCapacity / 5.
    int posted = 0;
    for (int i = 0; i < 2000; ++i, ++posted) {
        const uint8_t cc[] = {0xB5, 11, uint8_t(i % 100)};
        channel->post(cc, sizeof cc);
    }
    const int64_t fit = int64_t(MidiByteRing::kCapacity / 5);
    EXPECT_EQ(channel->dropped.load(), posted - fit);
    EXPECT_EQ(f.inbox.dropped(), posted - fit);
    EXPECT_EQ(channel->posted.load(), posted + 1);
    hold = false;
    ASSERT_TRUE(eventually([&] { return f.handled.load() == fit + 1; }));
    // The last one that fit is the value waiting: 0..fit-1 went in, in order.
    const auto batch = f.queue.take();
    ASSERT_FALSE(batch.empty());
    const auto* v = std::get_if<ValueCommand>(&batch.back());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->control, Control::Voice);
    EXPECT_EQ(v->value, MidiMap::toSlider(Control::Voice, MidiSource::Kind::Controller, int((fit - 1) % 100)));
    // Closed, its drops still count.
    f.inbox.close(channel);
    EXPECT_EQ(f.inbox.dropped(), posted - fit);
}

// The controller flood again, now from a thread of its own as JACK calls us,
// through the ring and the worker, while this thread takes batches as the
// UI thread does: every delivery is handled or counted as dropped, a batch
// never holds more than the queue's bound, and the value sent after the
// flood is the one that stays.
TEST(MidiInbox, AControllerFloodFromAnotherThreadStaysBoundedAndEndsOnTheLastValue) {
    InboxFixture f;
    auto channel = f.inbox.open("ctl:out");
    std::vector<uint8_t> stream;
    for (int i = 0; i < 100000; ++i) {
        if (i % 1000 == 0) stream.push_back(0xB5);
        stream.push_back(11);
        if (i % 7 == 0) stream.push_back(0xF8);
        stream.push_back(uint8_t(i % 128));
    }
    std::atomic<bool> flooded{false};
    int64_t deliveries = 0;
    std::thread midi([&] {
        for (size_t at = 0, chunk = 1; at < stream.size(); at += chunk, chunk = chunk % 13 + 1) {
            channel->post(stream.data() + at, std::min(chunk, stream.size() - at));
            // In bursts, as JACK hands over a cycle's events at once.
            if (++deliveries % 128 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The last word, once the ring has room (a fader coming to rest).
        for (int i = 0; i < 20000 && !channel->ring.empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint8_t last[] = {0xB5, 11, 127};
        channel->post(last, sizeof last);
        ++deliveries;
        flooded = true;
    });
    int largestBatch = 0, batches = 0, lastValue = -1;
    auto takeBatch = [&] {
        const auto batch = f.queue.take();
        largestBatch = std::max(largestBatch, int(batch.size()));
        for (const Command& c : batch) {
            const auto* v = std::get_if<ValueCommand>(&c);
            ASSERT_TRUE(v);
            EXPECT_EQ(v->control, Control::Voice);
            EXPECT_TRUE(v->value >= 0 && v->value <= 100) << v->value;
            lastValue = v->value;
        }
        batches += !batch.empty();
    };
    for (int i = 0; i < 20000 && !flooded; ++i) {
        takeBatch();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    midi.join();
    ASSERT_TRUE(eventually([&] { return f.handled.load() + channel->dropped.load() == deliveries; }));
    takeBatch();
    EXPECT_EQ(channel->posted.load(), deliveries);
    EXPECT_EQ(largestBatch, 1);
    EXPECT_GT(batches, 0);
    EXPECT_EQ(lastValue, 100);
    EXPECT_TRUE(channel->ring.empty());
}
