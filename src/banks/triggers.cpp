// What each point does when the cursor stands on it at a frame tick.
// A toggle's marker (picture or fill colour) is its whole state.
#include "banks/bank_table.h"
#include "engine/board.h"

#include <initializer_list>

namespace sonoquill {

namespace {

// Each "on" fill colour marks its own group of points (orange for Numbers, Music and the yellow
// points, kVoiceOn for the Voice ovals, kDrumOn for the drum points); isOff compares against
// opaque white, so any other fill counts as on.
const QColor kOrange("#FF8200");
const QColor kVoiceOn("#466464");
const QColor kDrumOn("#0EBA11");
const QColor kWhite("#FFFFFF");

// Only exact opaque white counts as off.
bool isOff(const Oval* o) { return o->fillColor().rgba() == qRgba(255, 255, 255, 255); }

// Maps the point's top-left corner into the surface's coordinates, so it can be compared directly
// with the cursor's position.
QPoint windowPos(main& w, QWidget* c) { return c->mapTo(w.surface(), QPoint(0, 0)); }

// A hit needs the cursor's top-left to equal the point's top-left exactly, so a point is never hit
// while the cursor is partway through a move.
bool cursorOn(main& w, QWidget* point) { return w.cRed->pos() == windowPos(w, point); }
// Compares against a fixed board cell instead of a widget's mapped position; the Numbers points
// use this.
bool cursorAt(main& w, QPoint cell) { return w.cRed->pos() == cell; }

// Does nothing without a current sound; otherwise it applies the slider's value as the volume.
void setVolumeFrom(const SoundPtr& s, QSlider* slider) {
    if (s) s->setVolume(slider->value());
}

void showLabels(std::initializer_list<QLabel*> labels, bool visible) {
    for (QLabel* l : labels) l->setVisible(visible);
}

} // namespace

// The black points are not toggles: each frame tick that finds the cursor on one plays its sample
// again. The title label changes even when the sample is missing.
void main::BankColorPoints() {
    struct Row {
        Canvas* point;
        SoundPtr sound;
        const char* label;
    };
    const Row rows[] = {
        {cBlack, resources_->einzelton(), "Ton"},
        {cBlack1, resources_->beep01(), "Beep"},
        {cBlack2, resources_->beep01(), "Beep"},
        {cBlack3, resources_->beep01(), "Beep"},
    };
    for (const Row& r : rows) {
        if (!cursorOn(*this, r.point)) continue;
        if (r.sound) {
            r.sound->play();
            // Applies the Sound slider's volume to the sample once it is already playing.
            r.sound->setVolume(SliderSound->value());
        }
        LabelTitelSounds->setText(r.label);
    }
}

void main::BankNumbersPoints() {
    // The Numbers points sit at fixed cells; switching one off lets its sample play out.
    struct Row {
        Oval* point;
        QLabel* label;
        QPoint cell;
    };
    // For example, Oval5 sits at cell(0,1) = (87,138) and Oval10 at cell(6,1) = (687,138): the
    // left and right columns, rows 1 to 5.
    const Row rows[] = {
        {Oval5, Label5, board::cell(0, 1)},   {Oval6, Label6, board::cell(0, 2)},
        {Oval7, Label7, board::cell(0, 3)},   {Oval8, Label8, board::cell(0, 4)},
        {Oval9, Label9, board::cell(0, 5)},   {Oval10, Label10, board::cell(6, 1)},
        {Oval11, Label11, board::cell(6, 2)}, {Oval12, Label12, board::cell(6, 3)},
        {Oval13, Label13, board::cell(6, 4)}, {Oval14, Label14, board::cell(6, 5)},
    };
    for (const Row& r : rows) {
        if (!cursorAt(*this, r.cell)) continue;
        if (isOff(r.point)) {
            randomNumbers();
            r.point->setFillColor(kOrange);
            r.label->setVisible(true);
            // Runs after the draw, so the slider's volume goes to whatever sound the draw left in
            // CurrentSoundNumbers.
            setVolumeFrom(CurrentSoundNumbers, SliderNumbers);
        } else {
            r.point->setFillColor(kWhite);
            r.label->setVisible(false);
        }
    }
}

// The marker for both green points is the backdrop picture, and white means off. Switching either
// point off stops the shared Rhytm sound and puts its popup back on row 0.
void main::BankRhytmPoints() {
    if (cursorOn(*this, cGreen1)) {
        if (cGreen1->shows(resources_->white())) {
            randomRhytm();
            cGreen1->setBackdrop(resources_->green());
            setVolumeFrom(CurrentSoundRhytm, SliderRhytm);
        } else {
            cGreen1->setBackdrop(resources_->white());
            if (CurrentSoundRhytm) CurrentSoundRhytm->stop();
            SoundPopupRhytm->setCurrentIndex(0);
        }
    }
    // The frame tick calls this before BankVoicePoints, so landing on cGreen flips this Rhytm
    // toggle and then the bulb toggle on the same tick.
    if (cursorOn(*this, cGreen)) {
        if (cGreen->shows(resources_->white())) {
            randomRhytm();
            cGreen->setBackdrop(resources_->green());
            setVolumeFrom(CurrentSoundRhytm, SliderRhytm);
        } else {
            cGreen->setBackdrop(resources_->white());
            SoundPopupRhytm->setCurrentIndex(0);
            if (CurrentSoundRhytm) CurrentSoundRhytm->stop();
        }
    }
}

void main::BankVoicePoints() {
    // cGreen is also the bulb switch: the bulb picture is this toggle's marker.
    if (cursorOn(*this, cGreen)) {
        // Along with the bulb picture, the window's whole backdrop is swapped between two board
        // pictures.
        if (cBirne->shows(resources_->birne_aus())) {
            cBirne->setBackdrop(resources_->birne_an());
            setBackdrop(resources_->leiterplatte5());
            randomVoice();
            setVolumeFrom(CurrentSoundVoice, SliderVoice);
        } else {
            // Putting the bulb out lets the Voice sample play on.
            cBirne->setBackdrop(resources_->birne_aus());
            setBackdrop(resources_->leiterplatte3());
        }
    }
    struct Row {
        Oval* point;
        QLabel* label;
    };
    // Each Voice oval is paired with the label it shows while switched on.
    for (const Row& r : {Row{Oval1, Label17}, Row{Oval2, Label18}}) {
        if (!cursorOn(*this, r.point)) continue;
        if (isOff(r.point)) {
            randomVoice();
            r.point->setFillColor(kVoiceOn);
            r.label->setVisible(true);
            setVolumeFrom(CurrentSoundVoice, SliderVoice);
        } else {
            r.point->setFillColor(kWhite);
            if (CurrentSoundVoice) CurrentSoundVoice->stop();
            r.label->setVisible(false);
        }
    }
}

// The single Counter point stops its sound when switched off, but leaves the Counter popup where
// it is.
void main::BankCounterPoints() {
    if (!cursorOn(*this, cGreen2)) return;
    if (cGreen2->shows(resources_->white())) {
        randomCounter();
        cGreen2->setBackdrop(resources_->green());
        setVolumeFrom(CurrentSoundCounter, SliderCounter);
    } else {
        cGreen2->setBackdrop(resources_->white());
        if (CurrentSoundCounter) CurrentSoundCounter->stop();
    }
}

void main::BankMusicPoints() {
    struct Row {
        Oval* point;
        QLabel* label;
    };
    for (const Row& r : {Row{Oval3, label3}, Row{Oval4, Label4}, Row{Oval15, Label15}, Row{Oval16, Label16}}) {
        if (!cursorOn(*this, r.point)) continue;
        if (isOff(r.point)) {
            randomMusic();
            r.point->setFillColor(kOrange);
            r.label->setVisible(true);
            setVolumeFrom(CurrentSoundMusic, SliderMusic);
        } else {
            r.point->setFillColor(kWhite);
            if (CurrentSoundMusic) CurrentSoundMusic->stop();
            r.label->setVisible(false);
        }
    }
}

// Before drawing, the Atmo popup is reset to its header row. The point keeps no on or off state.
void main::BankAtmoPoints() {
    // The blue point draws a new atmosphere only while the composer runs.
    if (!cursorOn(*this, cBlue)) return;
    if (!composerRunning()) return;
    SoundPopupAtmo->setCurrentIndex(0);
    randomAtmo();
}

// The yellow points only switch their fill colour; they neither draw nor play anything.
void main::yellowPoints() {
    for (Oval* o : {Oval17, Oval18, Oval19, Oval20, Oval21, Oval22, Oval23, Oval24}) {
        if (!cursorOn(*this, o)) continue;
        o->setFillColor(isOff(o) ? kOrange : kWhite);
    }
}

void main::drumPoint() {
    struct Row {
        Oval* point;
        QLabel* a;
        QLabel* b;
    };
    // Each drum point shows or hides its two labels together.
    for (const Row& r : {Row{Oval25, LabelDrums, LabelDrums1}, Row{Oval26, LabelDrums2, LabelDrums3}}) {
        if (!cursorOn(*this, r.point)) continue;
        if (isOff(r.point)) {
            // A drum point being switched on draws from the Rhytm bank; unlike the other
            // on-branches, it sets no volume.
            randomRhytm();
            r.point->setFillColor(kDrumOn);
            showLabels({r.a, r.b}, true);
        } else {
            // Switching a drum point off silences the Music bank, not the Rhytm one.
            r.point->setFillColor(kWhite);
            if (CurrentSoundMusic) CurrentSoundMusic->stop();
            showLabels({r.a, r.b}, false);
        }
    }
}

} // namespace sonoquill
