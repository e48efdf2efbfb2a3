/*
 * Builds a MIDI settings dialog that only talks to a MidiControl: it lists inputs, offers learning
 * for a chosen target, shows mappings, and has per-controller feedback switches. User edits go
 * straight to MidiControl, and every changed() signal rebuilds all three lists through refresh().
 * The filling_ flag keeps that rebuild from looping back as edits.
 */
#include "remote/midi_dialog.h"

#include "remote/midi_control.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>

namespace sonoquill::remote {

MidiDialog::MidiDialog(MidiControl& midi, QWidget* parent) : QDialog(parent), midi_(midi) {
    setObjectName("MidiDialog");
    setWindowTitle("MIDI");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Eingänge (%1):").arg(midi.api())));
    inputs_ = new QListWidget;
    inputs_->setObjectName("MidiInputs");
    inputs_->setAccessibleName(tr("MIDI-Eingänge"));
    layout->addWidget(inputs_);

    auto* learnRow = new QHBoxLayout;
    target_ = new QComboBox;
    target_->setObjectName("MidiTarget");
    target_->setAccessibleName(tr("Regler zum Lernen"));
    // Each item carries its target index as data, which the learn button converts back into a
    // MidiTarget.
    for (int t = 0; t < kMidiTargets; ++t) target_->addItem(midiTargetName(MidiTarget(t)), t);
    learn_ = new QPushButton(tr("MIDI lernen"));
    learn_->setObjectName("MidiLearn");
    learnRow->addWidget(target_, 1);
    learnRow->addWidget(learn_);
    layout->addLayout(learnRow);
    hint_ = new QLabel;
    hint_->setObjectName("MidiHint");
    layout->addWidget(hint_);

    layout->addWidget(new QLabel(tr("Zuordnungen:")));
    mappings_ = new QListWidget;
    mappings_->setObjectName("MidiMappings");
    mappings_->setAccessibleName(tr("MIDI-Zuordnungen"));
    layout->addWidget(mappings_);
    auto* clearRow = new QHBoxLayout;
    auto* clearOne = new QPushButton(tr("Zuordnung löschen"));
    clearOne->setObjectName("MidiClearOne");
    auto* clearAll = new QPushButton(tr("Alle löschen"));
    clearAll->setObjectName("MidiClearAll");
    clearRow->addWidget(clearOne);
    clearRow->addWidget(clearAll);
    layout->addLayout(clearRow);

    layout->addWidget(new QLabel(tr("Rückmeldung an den Controller:")));
    feedback_ = new QListWidget;
    feedback_->setObjectName("MidiFeedback");
    feedback_->setAccessibleName(tr("Rückmeldung an den Controller"));
    layout->addWidget(feedback_);

    // One button both starts and cancels learning, depending on whether a target is being learnt;
    // refresh() relabels it after the resulting changed().
    connect(learn_, &QPushButton::clicked, this, [this] {
        if (midi_.learning())
            midi_.cancelLearning();
        else
            midi_.learn(MidiTarget(target_->currentData().toInt()));
    });
    connect(clearOne, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 when nothing is selected, so the button does nothing then.
        if (mappings_->currentRow() >= 0) midi_.removeMapping(size_t(mappings_->currentRow()));
    });
    connect(clearAll, &QPushButton::clicked, this, [this] { midi_.clearMappings(); });
    // Items carry the stable port name in UserRole, since their text may be a full name or a
    // "(nicht da)" label. Checks made by refresh() are ignored through filling_.
    connect(inputs_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!filling_) midi_.setInputChosen(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });
    connect(feedback_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Feedback items are labelled with the controller's port name, so their text is the key
        // passed to setFeedback.
        if (!filling_) midi_.setFeedback(item->text(), item->checkState() == Qt::Checked);
    });
    // Any change in MidiControl rebuilds the whole dialog instead of patching single rows.
    connect(&midi_, &MidiControl::changed, this, [this] { refresh(); });
    refresh();
}

void MidiDialog::refresh() {
    // Set before any item is rebuilt, so the itemChanged handlers ignore the check states set
    // below.
    filling_ = true;
    // Inputs: those there are, and those picked that are not there now.
    QStringList names = midi_.inputs();
    // Compares by stable name, so a chosen input that is unplugged stays listed and can still be
    // unticked.
    for (const QString& c : midi_.chosenInputs()) {
        bool present = false;
        for (const QString& n : names) present = present || stablePortName(n) == c;
        if (!present) names << c;
    }
    inputs_->clear();
    for (const QString& n : names) {
        const QString stable = stablePortName(n);
        const bool chosen = midi_.chosenInputs().contains(stable);
        // A chosen input that is not connected shows its stable name with a marker; every other
        // input shows its full current name.
        auto* item = new QListWidgetItem(chosen && !midi_.connected(stable) ? tr("%1 (nicht da)").arg(stable) : n);
        item->setData(Qt::UserRole, stable);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
        inputs_->addItem(item);
    }
    const auto learning = midi_.learning();
    learn_->setText(learning ? tr("Abbrechen") : tr("MIDI lernen"));
    hint_->setText(learning ? tr("Bewege einen Regler oder drücke eine Taste für „%1“.").arg(midiTargetName(*learning))
                            : QString());
    // The row is read before clear() so the selection survives the rebuild.
    const int row = mappings_->currentRow();
    mappings_->clear();
    // A set lists each controller port once and in sorted order, however many mappings use it.
    std::set<QString> controllers;
    for (const MidiMapping& m : midi_.mappings()) {
        mappings_->addItem(QString::fromUtf8("%1 → %2").arg(m.source.describe(), midiTargetName(m.target)));
        controllers.insert(m.source.port);
    }
    // Keeps the old row when it still exists, otherwise moves to the last one. For example, row 3
    // with two mappings left becomes row 1. -1 stays -1, as does any row when the list is empty.
    mappings_->setCurrentRow(std::min(row, mappings_->count() - 1));
    feedback_->clear();
    for (const QString& c : controllers) {
        auto* item = new QListWidgetItem(c);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(midi_.feedback(c) ? Qt::Checked : Qt::Unchecked);
        feedback_->addItem(item);
    }
    // Cleared only after all three lists are filled, so user edits are forwarded again.
    filling_ = false;
}

} // namespace sonoquill::remote
