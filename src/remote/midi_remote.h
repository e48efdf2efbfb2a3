#pragma once
// MIDI on the UI thread and RtMidi's threads. The program offers an input
// port "Sonoquill" and connects to the inputs the user picked, by name: the
// port list is read again every second, and a picked input that comes back
// (replugged, or under another number) is connected again. What arrives is
// copied on RtMidi's thread into the input's lock-free ring (see MidiInbox),
// looked up in the mappings (or learned) on the inbox's worker and handed
// to the UI thread through the same bounded queue OSC uses. Every
// kFeedbackMs the mapped controls' values are compared with what each
// controller shows (MidiFeedback); what differs is sent on the controller's
// output of the same name (or of the same client), unless feedback is off
// for it.
#include "remote/command_queue.h"
#include "remote/control_actions.h"
#include "remote/midi_control.h"
#include "remote/midi_feedback.h"
#include "remote/midi_inbox.h"
#include "remote/midi_map.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>

class QSettings;
class RtMidiIn;
class RtMidiOut;

namespace sonoquill {
class LogSink;
}

namespace sonoquill::remote {

class MidiRemote : public MidiControl {
    Q_OBJECT
public:
    static constexpr int kFeedbackMs = 50;
    static constexpr int kScanMs = 1000;
    static constexpr const char* kPortName = "Sonoquill";

    // Opens the input "Sonoquill" (ALSA sequencer where there is one, else
    // JACK) and the inputs remembered in `settings`; null with the reason
    // in *why when neither API can open a port. Owned by the window.
    static MidiRemote* start(main& w, LogSink& log, std::unique_ptr<QSettings> settings, QString* why);
    ~MidiRemote() override;

    QString api() const override { return api_; }
    QStringList inputs() const override { return lastPorts_; }
    QStringList chosenInputs() const override { return chosen_; }
    void setInputChosen(const QString& port, bool on) override;
    bool connected(const QString& port) const override;

    void learn(MidiTarget t) override;
    void cancelLearning() override;
    std::optional<MidiTarget> learning() const override;
    std::vector<MidiMapping> mappings() const override;
    void removeMapping(size_t index) override;
    void clearMappings() override;
    void setFeedback(const QString& port, bool on) override;
    bool feedback(const QString& port) const override;

    CommandQueue& queue() { return queue_; }
    // MIDI deliveries dropped because an input's ring was full.
    int64_t dropped() const { return inbox_->dropped(); }
    // Takes and carries out what is queued; reads the port list again; sends feedback.
    void drain();
    void scan();
    void sendFeedback();

private:
    struct Input;
    MidiRemote(main& w, LogSink& log, std::unique_ptr<QSettings> settings);
    bool openVirtual(int api, QString* why);
    void connectInput(const QString& stable, const QString& full, unsigned index);
    RtMidiOut* outputFor(const QString& port);
    void openOutputs();
    void save();
    static void received(double, std::vector<unsigned char>* message, void* input);

    main& w_;
    LogSink& log_;
    std::unique_ptr<QSettings> settings_;
    ControlActions actions_;
    CommandQueue queue_;
    mutable std::mutex mapMutex_;
    MidiMap map_;
    // After the queue and the mappings its worker uses; the inputs go first.
    std::unique_ptr<MidiInbox> inbox_;
    int64_t droppedLogged_ = 0;
    int apiId_ = 0;
    QString api_;
    std::unique_ptr<Input> virtual_;
    std::map<QString, std::unique_ptr<Input>> inputs_; // by stable name
    struct Output {
        std::unique_ptr<RtMidiOut> out; // null: none found
        QString full;                   // the port it is connected to
    };
    std::map<QString, Output> outputs_; // by the input's stable name
    std::unique_ptr<RtMidiOut> virtualOut_;
    QStringList chosen_, lastPorts_;
    MidiFeedback feedback_;
    QTimer feedbackTimer_, scanTimer_;
};

} // namespace sonoquill::remote
