/*
 * Connects the program to MIDI through RtMidi. start tries to open a virtual input and output
 * named kPortName, first on ALSA and then on JACK, and every later RtMidi object uses whichever
 * API succeeded first. Every kScanMs, scan rereads the port list, closes inputs whose port is gone
 * and opens the chosen ones by their stable name. Each Input copies raw bytes on RtMidi's thread
 * into its MidiInbox channel; the inbox's worker maps them under mapMutex_ and pushes commands
 * into queue_, whose wake posts drain onto the UI thread. Every kFeedbackMs, sendFeedback writes
 * what controllers should show to the output matched to each input.
 */
#include "remote/midi_remote.h"

#include "engine/main_window.h"
#include "platform/log.h"
#include "remote/midi_input.h"

#include <QSettings>
#include <rtmidi/RtMidi.h>

namespace sonoquill::remote {

// Pairs one RtMidiIn with the inbox channel its callback posts into; the channel is opened under
// the given name in the constructor and closed in the destructor.
struct MidiRemote::Input {
    Input(MidiInbox& box, const QString& port) : inbox(box), channel(box.open(port)) {}
    ~Input() {
        // Destroying the RtMidiIn first ends its callback thread; closing the channel before it
        // could let a late message reach a closed channel.
        in.reset(); // no more deliveries to the channel after this
        inbox.close(channel);
    }
    MidiInbox& inbox;
    std::shared_ptr<MidiInbox::Channel> channel;
    // scan compares this against the current port list, since inputs_ itself is keyed by the
    // stable name.
    QString full; // the name it had when it was opened
    std::unique_ptr<RtMidiIn> in;
};

namespace {

// Used once a port is open: warnings are dropped and any other error becomes a Log command that
// drain writes; the user data is the CommandQueue.
void quietErrors(RtMidiError::Type type, const std::string& text, void* queue) {
    // RtMidi reports from any thread; the line is written on the UI thread.
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    static_cast<CommandQueue*>(queue)->push(
        ActionCommand{Action::Log, std::nullopt, QString("MIDI: %1").arg(QString::fromStdString(text))});
}

// Collects the errors of opening a port (RtMidi reports them instead of throwing once a callback is set).
void collectErrors(RtMidiError::Type type, const std::string& text, void* into) {
    // Only real errors make the string non-empty, and openVirtual treats a non-empty string as the
    // port not opening.
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    *static_cast<std::string*>(into) += text;
}

// Any name containing kPortName counts, so the program's own virtual ports and connections are
// left out of port lists and matches.
bool ours(const QString& name) { return name.contains(QLatin1String(MidiRemote::kPortName)); }

// The output that belongs to the controller with this input: the same name,
// else the same client (the part before ':'), else the same port name (the
// part after it; JACK gives each RtMidi object a client of its own).
int matchingOutput(RtMidiOut& out, const QString& port) {
    const unsigned n = out.getPortCount();
    int client = -1, portName = -1;
    for (unsigned i = 0; i < n; ++i) {
        const QString name = stablePortName(QString::fromStdString(out.getPortName(i)));
        if (ours(name)) continue;
        if (name == port) return int(i);
        if (!port.contains(':') || !name.contains(':')) continue;
        // Example: for the input "Pad:Port 1", an output "Pad:Out" sets client and "Other:Port 1"
        // sets portName; only the first index of each kind is kept.
        if (client < 0 && name.section(':', 0, 0) == port.section(':', 0, 0)) client = int(i);
        if (portName < 0 && name.section(':', 1) == port.section(':', 1)) portName = int(i);
    }
    // A client match is preferred over a port-name match; -1 when neither was found.
    return client >= 0 ? client : portName;
}

} // namespace

// The first scan runs at once, so remembered inputs connect before the first timer tick.
MidiRemote* MidiRemote::start(main& w, LogSink& log, std::unique_ptr<QSettings> settings, QString* why) {
    auto* r = new MidiRemote(w, log, std::move(settings));
    QString reasons;
    for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
        QString reason;
        if (r->openVirtual(int(api), &reason)) {
            log.line(QString("MIDI: input \"%1\" open (%2)").arg(kPortName, r->api_));
            r->scan();
            return r;
        }
        // Two failures are joined as the first reason, "; ", then the second, which *why receives.
        reasons += (reasons.isEmpty() ? "" : "; ") + reason;
    }
    if (why) *why = reasons;
    // The object opened no port; deleting it stops its timers and closes the inbox.
    delete r;
    return nullptr;
}

MidiRemote::MidiRemote(main& w, LogSink& log, std::unique_ptr<QSettings> settings)
    : MidiControl(&w), w_(w), log_(log), settings_(std::move(settings)), actions_(w), feedback_(actions_.state()) {
    setObjectName("MidiRemote");
    // The inbox's worker calls this for every message of every channel, off the UI thread;
    // deliverMidi reads map_ under mapMutex_ and pushes into queue_, so both must outlive the
    // inbox.
    inbox_ =
        std::make_unique<MidiInbox>([this](const QString& port, MidiParser& parser, const uint8_t* data, size_t size) {
            deliverMidi(port, parser, map_, mapMutex_, queue_, data, size);
        });
    // Mappings and chosen inputs are loaded before any scan, so the first scan knows what to open.
    map_.load(*settings_);
    chosen_ = settings_->value("midi/inputs").toStringList();
    // The wake can run on a worker thread; a queued invokeMethod moves drain onto this object's
    // thread.
    queue_.setWake([this] {
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    });
    feedbackTimer_.setInterval(kFeedbackMs);
    connect(&feedbackTimer_, &QTimer::timeout, this, [this] { sendFeedback(); });
    feedbackTimer_.start();
    scanTimer_.setInterval(kScanMs);
    connect(&scanTimer_, &QTimer::timeout, this, [this] { scan(); });
    scanTimer_.start();
}

MidiRemote::~MidiRemote() {
    // RtMidi's threads end before the queue and the mappings they use.
    inputs_.clear();
    // Each Input's destructor closes its inbox channel, so the virtual input and all connected
    // inputs go before inbox_.
    virtual_.reset();
    outputs_.clear();
    virtualOut_.reset();
    // The inbox's worker ends here while queue_ and map_ still exist.
    inbox_.reset();
}

// Opens the virtual input and output of one API. While opening, collectErrors gathers errors into
// failure instead of RtMidi throwing; a non-empty string means failure, reported as the API name
// and the text. On failure both objects are destroyed, which also closes the inbox channel.
bool MidiRemote::openVirtual(int api, QString* why) {
    const auto a = RtMidi::Api(api);
    try {
        auto input = std::make_unique<Input>(*inbox_, kPortName);
        // 1024 is the limit RtMidi places on its input queue.
        input->in = std::make_unique<RtMidiIn>(a, kPortName, 1024);
        std::string failure;
        input->in->setErrorCallback(&collectErrors, &failure);
        input->in->ignoreTypes(true, true, true); // SysEx, clock and timing, active sensing
        // The channel pointer is the user data given to received; Input keeps the channel alive
        // until its RtMidiIn is gone.
        input->in->setCallback(&MidiRemote::received, input->channel.get());
        input->in->openVirtualPort(kPortName);
        auto out = std::make_unique<RtMidiOut>(a, kPortName);
        out->setErrorCallback(&collectErrors, &failure);
        if (failure.empty()) out->openVirtualPort(kPortName);
        if (!failure.empty()) {
            *why =
                QString("%1: %2").arg(QString::fromStdString(RtMidi::getApiName(a)), QString::fromStdString(failure));
            return false;
        }
        // failure is a local string; RtMidi keeps the user-data pointer, so the callbacks must be
        // switched before it goes out of scope.
        input->in->setErrorCallback(&quietErrors, &queue_);
        out->setErrorCallback(&quietErrors, &queue_);
        virtual_ = std::move(input);
        virtualOut_ = std::move(out);
        // connectInput and outputFor reuse apiId_, so all ports share one API.
        apiId_ = api;
        api_ = QString::fromStdString(RtMidi::getApiDisplayName(a));
        return true;
    } catch (const RtMidiError& e) {
        *why = QString("%1: %2").arg(QString::fromStdString(RtMidi::getApiName(a)),
                                     QString::fromStdString(e.getMessage()));
        return false;
    }
}

void MidiRemote::received(double, std::vector<unsigned char>* message, void* channel) {
    // The MIDI API's thread (JACK's real-time one): a copy into the ring, nothing else.
    if (message && !message->empty()) static_cast<MidiInbox::Channel*>(channel)->post(message->data(), message->size());
}

// Runs on the UI thread. A value that came from a MIDI port (non-empty from) is also passed to
// feedback_ with that port, so feedback_ records what that controller already shows.
void MidiRemote::drain() {
    for (Command& c : queue_.take()) {
        if (const auto* v = std::get_if<ValueCommand>(&c)) {
            actions_.setValue(v->control, v->value);
            if (!v->from.isEmpty()) feedback_.shown(v->from, v->control, v->value);
            continue;
        }
        const auto& a = std::get<ActionCommand>(c);
        if (a.action == Action::Log) {
            log_.line(a.text);
        } else if (a.action == Action::MappingsChanged) {
            save();
            openOutputs();
            emit changed();
        } else {
            actions_.press(a.action);
        }
    }
}

void MidiRemote::scan() {
    // The dropped count is logged only when it changed since the last scan.
    if (const int64_t dropped = inbox_->dropped(); dropped != droppedLogged_) {
        log_.line(QString("MIDI: %1 messages dropped so far (they came faster than they were read)").arg(dropped));
        droppedLogged_ = dropped;
    }
    QStringList ports;
    if (!virtual_) return;
    try {
        const unsigned n = virtual_->in->getPortCount();
        for (unsigned i = 0; i < n; ++i) {
            const QString name = QString::fromStdString(virtual_->in->getPortName(i));
            if (!ours(name)) ports << name;
        }
    } catch (const RtMidiError&) { return; }
    // Returns early only when the ports are unchanged and every chosen input is connected; a
    // chosen device that is missing keeps the sizes apart, so connecting is retried every scan.
    if (ports == lastPorts_ && inputs_.size() == size_t(chosen_.size())) return;
    const bool portsChanged = ports != lastPorts_;
    lastPorts_ = ports;
    if (portsChanged) {
        // An input whose port is gone is closed (it is opened again when it
        // comes back); the others stay connected, so a device plugged in
        // elsewhere costs them no message. Outputs are looked up afresh.
        std::erase_if(inputs_, [&](const auto& in) { return !ports.contains(in.second->full); });
        QStringList writable;
        try {
            for (unsigned i = 0, n = virtualOut_->getPortCount(); i < n; ++i)
                writable << QString::fromStdString(virtualOut_->getPortName(i));
        } catch (const RtMidiError&) {}
        // Entries whose output was not found (null out) are dropped too, so outputFor looks for
        // them again.
        std::erase_if(outputs_, [&](const auto& o) { return !o.second.out || !writable.contains(o.second.full); });
    }
    // Each unconnected chosen input gets the first listed port whose stable name matches.
    for (const QString& want : chosen_) {
        if (inputs_.count(want)) continue;
        for (unsigned i = 0; i < unsigned(ports.size()); ++i)
            if (stablePortName(ports[int(i)]) == want) {
                connectInput(want, ports[int(i)], i);
                break;
            }
    }
    // After the connections change, outputs for ports with feedback are opened and the UI is
    // notified.
    openOutputs();
    emit changed();
}

// outputFor caches its result, so after the first call each mapping costs only a map lookup.
void MidiRemote::openOutputs() {
    // Opened before the first feedback is sent: a connection made in the same
    // moment as a message may miss it.
    for (const MidiMapping& m : mappings())
        if (feedback(m.source.port)) outputFor(m.source.port);
}

// Each input gets its own RtMidiIn on the same API. Indices can differ between RtMidi objects, so
// the port is found again by its full name. If the port is gone or fails to open without throwing,
// the Input is destroyed, which closes its channel, and the next scan retries.
void MidiRemote::connectInput(const QString& stable, const QString& full, unsigned) {
    try {
        auto input = std::make_unique<Input>(*inbox_, stable);
        input->full = full;
        input->in = std::make_unique<RtMidiIn>(RtMidi::Api(apiId_), kPortName, 1024);
        input->in->setErrorCallback(&quietErrors, &queue_);
        input->in->ignoreTypes(true, true, true);
        input->in->setCallback(&MidiRemote::received, input->channel.get());
        // The index is looked up again by name on this object's own list.
        const unsigned n = input->in->getPortCount();
        for (unsigned i = 0; i < n; ++i)
            if (QString::fromStdString(input->in->getPortName(i)) == full) {
                input->in->openPort(i, (QString(kPortName) + " in").toStdString());
                break;
            }
        // The port may have vanished between scan's listing and here.
        if (!input->in->isPortOpen()) return;
        inputs_[stable] = std::move(input);
        log_.line(QString("MIDI: connected to %1").arg(full));
    } catch (const RtMidiError& e) {
        log_.line(QString("MIDI: cannot connect to %1: %2").arg(full, QString::fromStdString(e.getMessage())));
    }
}

// Compared by stable name, so any numbered form of the same port counts.
bool MidiRemote::connected(const QString& port) const { return inputs_.count(stablePortName(port)) > 0; }

// Unchoosing disconnects at once; choosing connects through the scan below.
void MidiRemote::setInputChosen(const QString& port, bool on) {
    const QString stable = stablePortName(port);
    if (on && !chosen_.contains(stable)) chosen_ << stable;
    if (!on) {
        chosen_.removeAll(stable);
        inputs_.erase(stable);
    }
    save();
    // An empty lastPorts_ makes scan see changed ports, so it cannot return early.
    lastPorts_.clear(); // connect now
    scan();
}

// The virtual port answers through the virtual output. Any other port uses the cached Output, or a
// new RtMidiOut on the port matchingOutput picks. Null when none is found, and the null is cached
// until a port change makes scan drop it.
RtMidiOut* MidiRemote::outputFor(const QString& port) {
    if (port == kPortName) return virtualOut_.get();
    if (auto it = outputs_.find(port); it != outputs_.end()) return it->second.out.get();
    Output o;
    try {
        o.out = std::make_unique<RtMidiOut>(RtMidi::Api(apiId_), kPortName);
        o.out->setErrorCallback(&quietErrors, &queue_);
        const int i = matchingOutput(*o.out, port);
        if (i >= 0) {
            o.full = QString::fromStdString(o.out->getPortName(unsigned(i)));
            o.out->openPort(unsigned(i), (QString(kPortName) + " out").toStdString());
        }
        // An opening error reported through quietErrors rather than thrown leaves the port closed.
        if (!o.out->isPortOpen()) o.out.reset();
    } catch (const RtMidiError&) { o.out.reset(); }
    // Remembered either way (a missing output is looked for again after the next port change).
    return (outputs_[port] = std::move(o)).out.get();
}

// The differences are computed under mapMutex_, because the inbox's worker uses map_ concurrently;
// sending happens after the lock is released. Send errors are ignored.
void MidiRemote::sendFeedback() {
    std::vector<std::pair<QString, std::vector<uint8_t>>> messages;
    {
        std::lock_guard lock(mapMutex_);
        messages = feedback_.update(map_, actions_.state());
    }
    for (const auto& [port, bytes] : messages)
        if (RtMidiOut* out = outputFor(port)) {
            try {
                out->sendMessage(bytes.data(), bytes.size());
            } catch (const RtMidiError&) {}
        }
}

// Like every mapping edit below, this takes mapMutex_ because the worker reads and learns into
// map_ concurrently; changed is emitted after the lock is released.
void MidiRemote::learn(MidiTarget t) {
    {
        std::lock_guard lock(mapMutex_);
        map_.learn(t);
    }
    emit changed();
}

void MidiRemote::cancelLearning() {
    {
        std::lock_guard lock(mapMutex_);
        map_.cancelLearning();
    }
    emit changed();
}

std::optional<MidiTarget> MidiRemote::learning() const {
    std::lock_guard lock(mapMutex_);
    return map_.learning();
}

std::vector<MidiMapping> MidiRemote::mappings() const {
    std::lock_guard lock(mapMutex_);
    return map_.mappings();
}

// Saved at once; a learned mapping is saved only when its MappingsChanged command reaches drain.
void MidiRemote::removeMapping(size_t index) {
    {
        std::lock_guard lock(mapMutex_);
        map_.remove(index);
    }
    save();
    emit changed();
}

void MidiRemote::clearMappings() {
    {
        std::lock_guard lock(mapMutex_);
        map_.clear();
    }
    save();
    emit changed();
}

void MidiRemote::setFeedback(const QString& port, bool on) {
    {
        std::lock_guard lock(mapMutex_);
        map_.setFeedback(port, on);
    }
    save();
    emit changed();
}

bool MidiRemote::feedback(const QString& port) const {
    std::lock_guard lock(mapMutex_);
    return map_.feedback(port);
}

// The map is written under the lock and the chosen inputs outside it; sync writes the settings to
// storage at once.
void MidiRemote::save() {
    {
        std::lock_guard lock(mapMutex_);
        map_.save(*settings_);
    }
    settings_->setValue("midi/inputs", chosen_);
    settings_->sync();
}

} // namespace sonoquill::remote
