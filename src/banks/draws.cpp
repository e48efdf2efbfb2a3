// A draw picks a row of a bank's popup at random, starts that sample and
// shows its name. Row 0, the header row, means silence for the bank.
#include "banks/bank_table.h"

namespace sonoquill {

namespace {

void draw(main& w, int bank) {
    const BankRow& b = bankRow(bank);
    QComboBox* popup = w.*b.popup;
    SoundPtr& current = w.*b.current;

    w.lastDrawBank = bank;
    if (w.onDraw) w.onDraw(bank);
    const int64_t i = w.platform().random.uniform(0, popup->count() - 1);
    if (bank == Atmo) {
        w.n = i;
        popup->setCurrentIndex(int(w.n));
    } else {
        popup->setCurrentIndex(int(i));
    }

    if (popup->currentIndex() == 0) {
        // The Atmo header row silences the Music bank and lets the Atmo loop play on.
        SoundPtr& target = bank == Atmo ? w.CurrentSoundMusic : current;
        if (target) target->stop();
    } else {
        if (current) current->stop();
        current = w.LoadSoundLate(w.*b.table, popup->currentText());
        if (current) {
            if (bank == Atmo)
                current->playLooping();
            else
                current->play();
        }
    }
    (w.*b.title)->setText(popup->currentText());
    if (bank == Atmo) emit w.composerChanged();
}

} // namespace

void main::randomAtmo() { draw(*this, Atmo); }
void main::randomRhytm() { draw(*this, Rhytm); }
void main::randomVoice() { draw(*this, Voice); }
void main::randomCounter() { draw(*this, Counter); }
void main::randomNumbers() { draw(*this, Numbers); }
void main::randomMusic() { draw(*this, Music); }

} // namespace sonoquill
