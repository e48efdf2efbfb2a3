#pragma once
// What the "MIDI…" dialog shows and changes: the inputs, learning, the
// mappings and the feedback switches. MidiRemote is the one with ports behind
// it; the dialog knows only this.
#include "remote/midi_map.h"

#include <QObject>
#include <QStringList>
#include <optional>
#include <vector>

namespace sonoquill::remote {

class MidiControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The MIDI system in use ("ALSA", "Jack").
    virtual QString api() const = 0;
    // The inputs there are now (without our own), full names.
    virtual QStringList inputs() const = 0;
    // The inputs picked, by stable name.
    virtual QStringList chosenInputs() const = 0;
    virtual void setInputChosen(const QString& port, bool on) = 0;
    virtual bool connected(const QString& port) const = 0;

    virtual void learn(MidiTarget t) = 0;
    virtual void cancelLearning() = 0;
    virtual std::optional<MidiTarget> learning() const = 0;
    virtual std::vector<MidiMapping> mappings() const = 0;
    virtual void removeMapping(size_t index) = 0;
    virtual void clearMappings() = 0;
    virtual void setFeedback(const QString& port, bool on) = 0;
    virtual bool feedback(const QString& port) const = 0;

signals:
    // Mappings, learning or ports changed (the dialog shows them again).
    void changed();
};

} // namespace sonoquill::remote
