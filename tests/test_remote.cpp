// Outside control: the queue to the UI thread, the OSC address table, the
// receiver's handling of hostile packets, and OSC landing on the window's
// controls through the control actions.
#include "remote/command_queue.h"
#include "remote/control_actions.h"
#include "remote/osc_addresses.h"
#include "remote/osc_dialog.h"
#include "remote/osc_remote.h"
#include "remote/osc_server.h"
#include "support/harness.h"
#include "support/osc_client.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <lo/lo.h>
#include <poll.h>
#include <unistd.h>

using namespace sonoquill;
using namespace sonoquill::remote;
using namespace sonoquill::test;

namespace {

// ---- Building packets -------------------------------------------------------

Peer localPeer() {
    Peer p;
    auto* in = reinterpret_cast<sockaddr_in*>(&p.address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in->sin_port = htons(9);
    p.length = sizeof(sockaddr_in);
    return p;
}

// Keeps only the ValueCommand entries of a batch, in batch order, and drops the actions; actionsIn
// below keeps the actions of the ActionCommands instead.
std::vector<ValueCommand> valuesIn(const std::vector<Command>& cs) {
    std::vector<ValueCommand> out;
    for (const Command& c : cs)
        if (const auto* v = std::get_if<ValueCommand>(&c)) out.push_back(*v);
    return out;
}

std::vector<Action> actionsIn(const std::vector<Command>& cs) {
    std::vector<Action> out;
    for (const Command& c : cs)
        if (const auto* a = std::get_if<ActionCommand>(&c)) out.push_back(a->action);
    return out;
}

} // namespace

// ---- The queue ----------------------------------------------------------------

TEST(CommandQueue, KeepsTheLatestValuePerControlInTheFirstValuesPlace) {
    // Trace: Atmo=10 takes slot 0, Start takes slot 1 and Tempo=20 takes slot 2. Atmo=30 and
    // Tempo=40 then overwrite slots 0 and 2 in place instead of appending. The batch is therefore
    // three long, and Atmo stays ahead of Start even though its final value came later.
    CommandQueue q;
    int wakes = 0;
    q.setWake([&] { ++wakes; });
    q.setValue(Control::Atmo, 10);
    q.push(ActionCommand{Action::Start, {}, {}});
    q.setValue(Control::Tempo, 20);
    q.setValue(Control::Atmo, 30);
    q.setValue(Control::Tempo, 40);
    // Only the first command into an empty queue calls the wake; the four after it find a batch
    // already waiting.
    EXPECT_EQ(wakes, 1);
    const auto batch = q.take();
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(std::get<ValueCommand>(batch[0]).control, Control::Atmo);
    EXPECT_EQ(std::get<ValueCommand>(batch[0]).value, 30);
    EXPECT_EQ(std::get<ActionCommand>(batch[1]).action, Action::Start);
    EXPECT_EQ(std::get<ValueCommand>(batch[2]).value, 40);
    // The two overwrites are what coalesced counts, and take hands over everything, so nothing is
    // left pending.
    EXPECT_EQ(q.coalesced(), 2);
    EXPECT_EQ(q.pending(), 0);
    // The next batch wakes again.
    q.setValue(Control::Master, 1);
    EXPECT_EQ(wakes, 2);
}

TEST(CommandQueue, AFloodStaysWithinItsCapacityAndWakesOnce) {
    // Trace: i % 10 == 0 gives 10000 State actions, and the other 90000 steps are value updates
    // spread over kControls controls. The batch is expected to hold one value per control plus 8
    // actions, with dropped counting the other 9992 actions. Values coalesce into their slots,
    // while actions past the constructor's 8 are refused.
    CommandQueue q(8);
    int wakes = 0;
    q.setWake([&] { ++wakes; });
    int maxPending = 0;
    for (int i = 0; i < 100000; ++i) {
        if (i % 10 == 0)
            q.push(ActionCommand{Action::State, {}, {}});
        else
            q.setValue(Control(i % kControls), i);
        // Pending is sampled every 1000 steps and once more after the loop, so the bound must hold
        // throughout the flood, not only at its end.
        if (i % 1000 == 0) maxPending = std::max(maxPending, q.pending());
    }
    maxPending = std::max(maxPending, q.pending());
    // 100000 commands and still one wake: nothing took the batch, so the queue never became empty
    // in between.
    EXPECT_EQ(wakes, 1);
    EXPECT_LE(maxPending, q.capacity());
    const auto batch = q.take();
    EXPECT_EQ(int(batch.size()), kControls + 8);
    EXPECT_EQ(q.dropped(), 10000 - 8);
    // Every control holds the last value sent to it.
    for (const ValueCommand& v : valuesIn(batch)) {
        // Finds the last i that carried a value for this control. It walks down from 99999,
        // skipping multiples of 10 (those steps pushed actions) and steps whose i % kControls
        // names another control.
        int last = 99999;
        while (last % 10 == 0 || Control(last % kControls) != v.control) --last;
        EXPECT_EQ(v.value, last) << int(v.control);
    }
}

// ---- The address table -------------------------------------------------------------

TEST(OscAddresses, TableOfRequests) {
    using K = OscRequest::Kind;
    // Non-finite floats must come out as BadArguments rather than being clamped like the
    // out-of-range finite rows.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // One request: the address, a filler that appends the arguments, and the expected kind.
    // Control, value and action are compared only for the kinds that use them, so their defaults
    // in other rows mean nothing.
    struct Row {
        const char* path;
        std::function<void(lo_message)> args;
        K kind;
        Control control = Control::Atmo;
        int value = 0;
        Action action = Action::Start;
    };
    auto f = [](float x) { return [x](lo_message m) { lo_message_add_float(m, x); }; };
    auto none = [](lo_message) {};
    // Expectations in numbers: tempo 42.4 rounds to 42, 2 clamps up to 10 and 1e9 down to 100. For
    // volume, -5 (int32) clamps to 0, 66.6 (double) rounds to 67 rather than truncating, and 2^40
    // (int64) clamps to 100. A press address with argument 1 or no argument is a Press, and with 0
    // a Release. Bank names match by case, and a path longer or shorter than a known one is
    // Unknown.
    const Row rows[] = {
        {"/sonoquill/start", none, K::Press, {}, 0, Action::Start},
        {"/sonoquill/stop", none, K::Press, {}, 0, Action::Stop},
        {"/sonoquill/quit", none, K::Press, {}, 0, Action::Quit},
        {"/sonoquill/capture/start", none, K::Press, {}, 0, Action::CaptureStart},
        {"/sonoquill/capture/stop", none, K::Press, {}, 0, Action::CaptureStop},
        {"/sonoquill/keep", none, K::Press, {}, 0, Action::Keep},
        {"/sonoquill/subscribe", none, K::Press, {}, 0, Action::Subscribe},
        {"/sonoquill/unsubscribe", none, K::Press, {}, 0, Action::Unsubscribe},
        {"/sonoquill/state", none, K::Press, {}, 0, Action::State},
        {"/sonoquill/start", f(1), K::Press, {}, 0, Action::Start},
        {"/sonoquill/start", f(0), K::Release, {}, 0, Action::Start},
        {"/sonoquill/tempo", f(42.4f), K::Value, Control::Tempo, 42},
        {"/sonoquill/tempo", f(2), K::Value, Control::Tempo, 10}, // below the range: clamped
        {"/sonoquill/tempo", f(1e9f), K::Value, Control::Tempo, 100},
        {"/sonoquill/volume", [](lo_message m) { lo_message_add_int32(m, -5); }, K::Value, Control::Master, 0},
        {"/sonoquill/volume", [](lo_message m) { lo_message_add_double(m, 66.6); }, K::Value, Control::Master, 67},
        {"/sonoquill/volume", [](lo_message m) { lo_message_add_int64(m, 1LL << 40); }, K::Value, Control::Master, 100},
        {"/sonoquill/bank/Atmo/volume", f(10), K::Value, Control::Atmo, 10},
        {"/sonoquill/bank/Rhytm/volume", f(20), K::Value, Control::Rhytm, 20},
        {"/sonoquill/bank/Voice/volume", f(30), K::Value, Control::Voice, 30},
        {"/sonoquill/bank/Counter/volume", f(40), K::Value, Control::Counter, 40},
        {"/sonoquill/bank/Numbers/volume", f(50), K::Value, Control::Numbers, 50},
        {"/sonoquill/bank/Music/volume", f(60), K::Value, Control::Music, 60},
        {"/sonoquill/bank/Sounds/volume", f(70), K::Value, Control::Sounds, 70},
        {"/sonoquill/tempo", f(nan), K::BadArguments, Control::Tempo},
        {"/sonoquill/tempo", f(inf), K::BadArguments, Control::Tempo},
        {"/sonoquill/volume", f(-inf), K::BadArguments, Control::Master},
        {"/sonoquill/tempo", none, K::BadArguments, Control::Tempo},
        {"/sonoquill/tempo", [](lo_message m) { lo_message_add_string(m, "50"); }, K::BadArguments, Control::Tempo},
        {"/sonoquill/bank/atmo/volume", f(1), K::Unknown},
        {"/sonoquill/bank//volume", f(1), K::Unknown},
        {"/sonoquill/bank/Atmo", f(1), K::Unknown},
        {"/sonoquill/starts", none, K::Unknown},
        {"/other/start", none, K::Unknown},
        {"/sonoquill/", none, K::Unknown},
    };
    // Each row goes through a real liblo message, so parseOsc gets the type tag string, argv and
    // argc in liblo's own layout. The message is freed right after the call, before any field of
    // got is read.
    for (const Row& r : rows) {
        lo_message m = lo_message_new();
        r.args(m);
        const OscRequest got =
            parseOsc(r.path, lo_message_get_types(m), lo_message_get_argv(m), lo_message_get_argc(m));
        lo_message_free(m);
        SCOPED_TRACE(r.path);
        EXPECT_EQ(got.kind, r.kind);
        if (r.kind == K::Value || r.kind == K::BadArguments) { EXPECT_EQ(got.control, r.control); }
        if (r.kind == K::Value) { EXPECT_EQ(got.value, r.value); }
        if (r.kind == K::Press || r.kind == K::Release) { EXPECT_EQ(got.action, r.action); }
    }
}

// ---- Hostile packets -------------------------------------------------------------

TEST(OscServer, HostilePacketsAreCountedAndNothingOfThemIsQueued) {
    // Port 0 lets the kernel choose a free port. The packets below are fed to handlePacket
    // directly, so nothing travels over the socket.
    CommandQueue q;
    QString why;
    auto server = OscServer::start("127.0.0.1", 0, q, &why);
    ASSERT_TRUE(server) << why.toStdString();
    // A valid 40-byte message: the 28-character address plus NUL, padded to 32; the type tags
    // ",f", padded to 4; and one 4-byte float.
    const std::string good = oscMessageF("/sonoquill/bank/Music/volume", 12);
    std::string badTags = good;
    badTags[badTags.find(",f")] = 'x'; // the type tag string must start with ','
    std::string nested = good;
    // Wraps the message kMaxBundleDepth + 1 times, one level deeper than the depth the test
    // expects to be accepted.
    for (int i = 0; i <= OscServer::kMaxBundleDepth; ++i) nested = oscBundle({nested});
    std::string oversized = oscBundle({good});
    // In the OSC bundle layout ("#bundle" and NUL in 8 bytes, an 8-byte time tag, then a 4-byte
    // big-endian size per element), byte 19 is the low byte of the first element's size. A value
    // of 127 there exceeds the 40 bytes that follow.
    oversized[19] = char(0x7f); // the element claims more bytes than there are
    struct Row {
        const char* what;
        std::string packet;
        // Expected increase of each counter for the row's one packet; in every row exactly one of
        // the three moves.
        int malformed, badArguments, unknown;
    };
    const Row rows[] = {
        {"empty", std::string(), 1, 0, 0},
        {"no terminating NUL", std::string("/sonoquill/start"), 1, 0, 0},
        {"not an address", std::string("hello\0\0\0,\0\0\0", 12), 1, 0, 0},
        {"cut short", good.substr(0, good.size() - 2), 1, 0, 0},
        {"argument missing", good.substr(0, good.size() - 4), 1, 0, 0},
        {"bad type tags", badTags, 1, 0, 0},
        {"bundle header only, cut", std::string("#bundle\0\0\0", 10), 1, 0, 0},
        {"bundle element too long", oversized, 1, 0, 0},
        {"bundle element of size 0", oscBundle({std::string()}), 1, 0, 0},
        {"bundles nested too deep", nested, 1, 0, 0},
        {"NaN", oscMessageF("/sonoquill/tempo", std::numeric_limits<float>::quiet_NaN()), 0, 1, 0},
        {"infinity", oscMessageF("/sonoquill/volume", std::numeric_limits<float>::infinity()), 0, 1, 0},
        {"string for a number",
         [] {
             // A well-formed message whose only argument is a string where volume needs a number.
             lo_message m = lo_message_new();
             lo_message_add_string(m, "loud");
             return oscSerialise("/sonoquill/volume", m);
         }(),
         0, 1, 0},
        {"unknown address", oscMessage("/sonoquill/explode"), 0, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The counters accumulate over all rows on one server, so each row is judged by the change
        // across its own packet.
        const int64_t malformed = server->counts().malformed, bad = server->counts().badArguments,
                      unknown = server->counts().unknown;
        server->handlePacket(r.packet.data(), r.packet.size(), localPeer());
        EXPECT_EQ(server->counts().malformed - malformed, r.malformed);
        EXPECT_EQ(server->counts().badArguments - bad, r.badArguments);
        EXPECT_EQ(server->counts().unknown - unknown, r.unknown);
        // Nothing reaches the window but the unknown address's one log line.
        for (const Command& c : q.take())
            EXPECT_TRUE(std::holds_alternative<ActionCommand>(c) && std::get<ActionCommand>(c).action == Action::Log);
    }
}

TEST(OscServer, BundlesAreTakenApartAndAnUnknownAddressIsLoggedOnce) {
    // Trace: the outer bundle carries tempo 30, start, and an inner bundle of Voice volume 7 and
    // /x/y; three lone /x/y follow. That makes 4 + 3 = 7 messages and 4 unknown ones, yet the
    // queue gets a single Log, with Start ahead of it.
    CommandQueue q;
    QString why;
    auto server = OscServer::start("127.0.0.1", 0, q, &why);
    ASSERT_TRUE(server) << why.toStdString();
    const std::string b = oscBundle({oscMessageF("/sonoquill/tempo", 30), oscMessage("/sonoquill/start"),
                                     oscBundle({oscMessageI("/sonoquill/bank/Voice/volume", 7), oscMessage("/x/y")})});
    server->handlePacket(b.data(), b.size(), localPeer());
    for (int i = 0; i < 3; ++i) {
        const std::string u = oscMessage("/x/y");
        server->handlePacket(u.data(), u.size(), localPeer());
    }
    const auto batch = q.take();
    const auto values = valuesIn(batch);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].control, Control::Tempo);
    EXPECT_EQ(values[0].value, 30);
    EXPECT_EQ(values[1].control, Control::Voice);
    EXPECT_EQ(values[1].value, 7);
    EXPECT_EQ(actionsIn(batch), (std::vector<Action>{Action::Start, Action::Log}));
    EXPECT_EQ(server->counts().unknown, 4);
    EXPECT_EQ(server->counts().messages, 7);
    EXPECT_EQ(server->counts().malformed, 0);
}

TEST(OscServer, RefusesAnAddressThatIsNotNumeric) {
    CommandQueue q;
    QString why;
    // A host name is refused rather than resolved, and the reason given says the address must be
    // numeric.
    EXPECT_FALSE(OscServer::start("localhost", 0, q, &why));
    EXPECT_TRUE(why.contains("numeric")) << why.toStdString();
}

// ---- On the window ------------------------------------------------------------------

TEST(ControlActions, DoWhatTheControlsDoUnderTheSameRules) {
    // ControlActions works on the open window's own widgets, so each call is checked against what
    // the window shows afterwards.
    Harness h;
    main& w = h.open();
    ControlActions act(w);
    // The bank sliders are always there; values are clamped to the slider.
    EXPECT_TRUE(act.setValue(Control::Music, 130));
    EXPECT_EQ(w.SliderMusic->value(), 100);
    EXPECT_TRUE(act.setValue(Control::Sounds, 20));
    EXPECT_EQ(w.LabelSoundValue->text(), "20"); // the slider's own handler ran
    // Period and Volume only while a person can reach them.
    const bool periodShown = w.SliderTempo->isVisibleTo(&w);
    // Before Start the tempo slider may or may not be shown, so the test only requires setValue to
    // report the same as its visibility.
    EXPECT_EQ(act.setValue(Control::Tempo, 30), periodShown);
    EXPECT_FALSE(act.press(Action::Stop)); // not running: Stop is not what the button offers
    EXPECT_TRUE(act.press(Action::Start));
    EXPECT_TRUE(w.composerRunning());
    EXPECT_FALSE(act.press(Action::Start));
    ASSERT_TRUE(w.SliderTempo->isVisibleTo(&w));
    // 5 is below the tempo slider's range and lands at 10, which the label shows too.
    EXPECT_TRUE(act.setValue(Control::Tempo, 5));
    EXPECT_EQ(w.SliderTempo->value(), 10);
    EXPECT_EQ(w.LabelTempoValue->text(), "10");
    // The master Volume shifts every bank slider as a drag of it does.
    const int atmo = w.SliderAtmo->value(), master = w.SliderVolume->value();
    // Lowering the master by 10 lowers Atmo by 10 as well, floored at 0: an Atmo of 5 would end at
    // 0.
    EXPECT_TRUE(act.setValue(Control::Master, master - 10));
    EXPECT_EQ(w.SliderAtmo->value(), std::max(0, atmo - 10));
    // Hidden controls refuse.
    w.SliderVoice->setEnabled(false);
    EXPECT_FALSE(act.setValue(Control::Voice, 3));
    EXPECT_NE(w.SliderVoice->value(), 3);
    // Capture and keep follow their menu items; here there is no capture at all.
    EXPECT_FALSE(act.press(Action::CaptureStart));
    EXPECT_FALSE(act.press(Action::Keep));
    EXPECT_TRUE(act.press(Action::Stop));
    EXPECT_FALSE(w.composerRunning());
    // state() reads back what the window holds after Stop; the tempo set to 10 is still there.
    const RemoteState s = act.state();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.tempo, 10);
    EXPECT_EQ(s.volume[size_t(Control::Music)], w.SliderMusic->value());
    EXPECT_EQ(s.column, 5); // back on the home cell
    EXPECT_EQ(s.row, 0);
}

TEST(RemoteState, ChangesListOnlyWhatDiffers) {
    // The two default states differ only where b was changed; drawn index 2 is reported under the
    // Voice bank's sample address.
    RemoteState a, b;
    b.tempo = 33;
    b.drawn[2] = "voice_07.wav";
    // changes lists the tempo ahead of the sample, each value typed as it goes out: the tempo as
    // int32 and the sample name as a string.
    const auto c = changes(a, b);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], (OscOut{"/sonoquill/tempo", {int32_t(33)}}));
    EXPECT_EQ(c[1], (OscOut{"/sonoquill/bank/Voice/sample", {std::string("voice_07.wav")}}));
    // describe gives the whole state, 18 messages here; the /state check further down relies on
    // that count being the same for a non-default state.
    EXPECT_EQ(describe(a).size(), 3u + 7u + 6u + 2u);
}

TEST(OscRemote, MessagesMoveTheSlidersAndASubscriberHearsTheChanges) {
    Harness h;
    main& w = h.open();
    QString why;
    // Port 0 again, and port() reports the one the kernel gave. The client talks to the remote
    // over real UDP, so replies are read with a timeout.
    OscRemote* r = OscRemote::start(w, h.log, "127.0.0.1", 0, &why);
    ASSERT_TRUE(r) << why.toStdString();
    OscClient c;
    c.send(r->port(), oscMessage("/sonoquill/subscribe"));
    auto first = c.receive(300);
    // Subscribing answers at once with the current state, and running is 0 since nothing has
    // started.
    EXPECT_EQ(lastOf(first, "/sonoquill/running"), std::vector<std::string>{"0"});
    EXPECT_EQ(r->subscribers(), 1u);

    c.send(r->port(), oscMessage("/sonoquill/start"));
    c.send(r->port(), oscMessageF("/sonoquill/tempo", 25));
    c.send(r->port(), oscMessageF("/sonoquill/bank/Counter/volume", 13));
    // The commands reach the window asynchronously through the queue, so the test polls until both
    // sliders show the sent values.
    ASSERT_TRUE(waitFor([&] { return w.SliderCounter->value() == 13 && w.SliderTempo->value() == 25; }));
    EXPECT_TRUE(w.composerRunning());
    auto heard = c.receive(300);
    EXPECT_EQ(lastOf(heard, "/sonoquill/running"), std::vector<std::string>{"1"});
    EXPECT_EQ(lastOf(heard, "/sonoquill/tempo"), std::vector<std::string>{"25"});
    EXPECT_EQ(lastOf(heard, "/sonoquill/bank/Counter/volume"), std::vector<std::string>{"13"});

    // A change made by hand reaches the subscriber as well.
    w.SliderMusic->setValue(77);
    heard = c.receive(300);
    EXPECT_EQ(lastOf(heard, "/sonoquill/bank/Music/volume"), std::vector<std::string>{"77"});

    // /state answers with everything at once, matching the window.
    OscClient asker;
    asker.send(r->port(), oscMessage("/sonoquill/state"));
    const auto state = asker.receive(300);
    EXPECT_EQ(state.size(), describe(RemoteState{}).size());
    EXPECT_EQ(lastOf(state, "/sonoquill/bank/Music/volume"), std::vector<std::string>{"77"});
    EXPECT_EQ(lastOf(state, "/sonoquill/bank/Atmo/sample"),
              std::vector<std::string>{w.LabelTitelAtmo->text().toStdString()});

    c.send(r->port(), oscMessage("/sonoquill/unsubscribe"));
    // Unsubscribe is also processed asynchronously, so the test waits for the count to drop before
    // changing a slider.
    ASSERT_TRUE(waitFor([&] { return r->subscribers() == 0; }));
    w.SliderMusic->setValue(5);
    EXPECT_TRUE(lastOf(c.receive(200), "/sonoquill/bank/Music/volume") == std::nullopt);
    w.pbStart->click();
}

TEST(OscRemote, AFloodOfAHundredThousandMessagesLeavesTheQueueBoundedAndTheLastValueSet) {
    Harness h;
    main& w = h.open();
    QString why;
    OscRemote* r = OscRemote::start(w, h.log, "127.0.0.1", 0, &why);
    ASSERT_TRUE(r) << why.toStdString();
    OscClient c;
    std::vector<std::string> packets;
    // 101 prepared packets, setting Rhytm's volume to 0 through 100, reused in turn.
    for (int v = 0; v <= 100; ++v) packets.push_back(oscMessageF("/sonoquill/bank/Rhytm/volume", float(v)));
    const std::string junk = oscMessage("/sonoquill/junk"), start = oscMessage("/sonoquill/state");
    int maxPending = 0;
    for (int i = 0; i < 100000; ++i) {
        // The flood in thirds: i % 3 == 0 sends a Rhytm volume (i % 101 picks which one), 1 sends
        // the unknown junk address, and 2 sends a /state request (held in start).
        c.send(r->port(), i % 3 == 0 ? packets[size_t(i % 101)] : i % 3 == 1 ? junk : start);
        if (i % 500 == 0) {
            // Every 500 sends, the queue is sampled and events are run so the window can drain it
            // mid-flood.
            maxPending = std::max(maxPending, r->queue().pending());
            QCoreApplication::processEvents();
        }
    }
    // Once the receiver has read what the socket kept (a flood overruns its
    // buffer; those datagrams are lost before anything sees them), one more.
    int64_t seen = -1;
    // Waits until the packet count stops moving across one 20 ms pause. seen keeps the previous
    // reading, and two equal readings in a row mean the receiver has gone idle.
    waitFor([&] {
        const int64_t now = r->server().counts().packets;
        const bool still = now == seen;
        seen = now;
        usleep(20000);
        return still;
    });
    // Sent after the flood so the last value set is known: the slider must settle at 42 with
    // nothing left queued.
    c.send(r->port(), packets[42]);
    ASSERT_TRUE(waitFor([&] { return w.SliderRhytm->value() == 42 && r->queue().pending() == 0; }));
    EXPECT_LE(maxPending, r->queue().capacity());
    // The unknown address was logged once, however often it came.
    EXPECT_EQ(h.log.lines.filter("/sonoquill/junk").size(), 1);
    EXPECT_GT(r->server().counts().unknown.load(), 0);
    // Far fewer wakes of the UI thread than messages.
    EXPECT_LT(r->queue().wakes(), r->server().counts().messages.load());
}

namespace {

// The local addresses the kernel shows for UDP sockets on this port (/proc/net/udp, IPv4).
QStringList boundAddresses(int port) {
    // Each line of /proc/net/udp reads "sl local_address rem_address ...", with local_address as
    // HEX_IP:HEX_PORT. The header line has no ':' in its second column and is skipped.
    QStringList out;
    QFile f("/proc/net/udp");
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() < 2 || !cols[1].contains(':')) continue;
        const QList<QByteArray> local = cols[1].split(':');
        bool ok = false;
        if (local[1].toInt(&ok, 16) != port || !ok) continue;
        const uint32_t raw = local[0].toUInt(&ok, 16); // in network order, printed as a host number
        in_addr a{};
        // Stored back unchanged into s_addr, the bytes land in the order the kernel printed them
        // from, so inet_ntoa gives the dotted address.
        a.s_addr = raw;
        out << QString::fromLatin1(inet_ntoa(a));
    }
    return out;
}

// Asks for /sonoquill/state at host:port from a client bound to 127.0.0.1; whether an answer came (bounded wait).
bool answers(uint32_t host, int port) {
    // No reply within 500 ms counts as no server at that address.
    OscClient c;
    c.send(port, oscMessage("/sonoquill/state"), host);
    return !c.receiveUntil([](const OscReceived& r) { return !r.empty(); }, 500).empty();
}

} // namespace

// The server is bound to the address it was told and answers nowhere else:
// by default 127.0.0.1 (the kernel shows exactly that address, not the
// wildcard); named another address, only that one. 127.0.0.2 stands for
// "another interface" so that no test traffic leaves 127.0.0.0/8.
TEST(OscRemote, ListensOnLoopbackOnlyUnlessAnotherAddressIsNamed) {
    Harness h;
    main& w = h.open();
    QString why;
    OscRemote* loopback = OscRemote::start(w, h.log, "127.0.0.1", 0, &why);
    ASSERT_TRUE(loopback) << why.toStdString();
    EXPECT_EQ(boundAddresses(loopback->port()), QStringList{"127.0.0.1"});
    EXPECT_TRUE(answers(0x7f000001, loopback->port()));
    EXPECT_FALSE(answers(0x7f000002, loopback->port()));

    OscRemote* named = OscRemote::start(w, h.log, "127.0.0.2", 0, &why);
    ASSERT_TRUE(named) << why.toStdString();
    EXPECT_EQ(boundAddresses(named->port()), QStringList{"127.0.0.2"});
    EXPECT_TRUE(answers(0x7f000002, named->port()));
    EXPECT_FALSE(answers(0x7f000001, named->port()));
}

// The window's setting: on with a port, kept, and off again.
TEST(OscDialog, TurnsTheServerOnAndOffAndKeepsTheChoice) {
    Harness h;
    main& w = h.open();
    QSettings settings(h.tmp.filePath("settings.ini"), QSettings::IniFormat);
    QString why;
    // Off by default: nothing listens.
    ASSERT_TRUE(applyOscSettings(w, h.log, settings, &why));
    EXPECT_EQ(w.findChild<OscRemote*>(), nullptr);

    const int port = freeUdpPort();
    OscDialog dialog(w, h.log, settings, &w);
    dialog.findChild<QCheckBox*>("OscEnabled")->setChecked(true);
    dialog.findChild<QSpinBox*>("OscPort")->setValue(port);
    ASSERT_TRUE(dialog.apply());
    OscRemote* r = w.findChild<OscRemote*>();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->port(), port);
    EXPECT_EQ(r->address(), "127.0.0.1");
    EXPECT_TRUE(settings.value("osc/enabled").toBool());
    EXPECT_EQ(settings.value("osc/port").toInt(), port);
    OscClient c;
    c.send(port, oscMessageF("/sonoquill/bank/Numbers/volume", 9));
    EXPECT_TRUE(waitFor([&] { return w.SliderNumbers->value() == 9; }));

    // A port another program holds: the dialog says so and nothing listens.
    const int taken = freeUdpPort();
    CommandQueue q;
    auto blocker = OscServer::start("127.0.0.1", taken, q, &why);
    ASSERT_TRUE(blocker);
    dialog.findChild<QSpinBox*>("OscPort")->setValue(taken);
    EXPECT_FALSE(dialog.apply());
    EXPECT_TRUE(dialog.findChild<QLabel*>("OscStatus")->text().contains("in use"));
    // The failed apply also leaves the remote from the earlier port gone: no OscRemote child
    // remains.
    EXPECT_EQ(w.findChild<OscRemote*>(), nullptr);

    dialog.findChild<QCheckBox*>("OscEnabled")->setChecked(false);
    ASSERT_TRUE(dialog.apply());
    EXPECT_EQ(w.findChild<OscRemote*>(), nullptr);
    EXPECT_FALSE(settings.value("osc/enabled").toBool());
}
