// The sample library on disk: "Sounds"/<bank folder>/<samples>, listed once
// into each bank's table and popup; a sample is opened on its first draw.
#include "banks/bank_table.h"

#include <QDir>

namespace sonoquill {

void main::fillBank(int bank) {
    const BankRow& b = bankRow(bank);
    Dictionary& table = this->*b.table;
    QComboBox* popup = this->*b.popup;
    table = Dictionary();

    // The library root is looked up by its relative name against the base
    // folder, unless a folder of bank folders was chosen directly.
    const QDir sounds(platform_.paths.soundsFolder());
    const QFileInfo folder(sounds.filePath(b.folder));
    if (!folder.isDir()) return;

    // Every visible entry, in the order the file system lists them; no filter,
    // no sorting, no descent (a sub-folder is a row that will fail to load).
    const QDir dir(folder.filePath());
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
    for (const QFileInfo& e : entries) {
        if (e.isHidden()) continue;
        table.insert(e.fileName(), e);
        popup->addItem(e.fileName());
    }
}

void main::SoundPopupAtmo_Open() { fillBank(Atmo); }
void main::SoundPopupRhytm_Open() { fillBank(Rhytm); }
void main::SoundPopupVoice_Open() { fillBank(Voice); }
void main::SoundPopupCounter_Open() { fillBank(Counter); }
void main::SoundPopupNumbers_Open() { fillBank(Numbers); }
void main::SoundPopupMusic_Open() { fillBank(Music); }

SoundPtr main::LoadSoundLate(Dictionary& table, const QString& key) {
    auto it = table.find(key);
    if (it == table.end()) return nullptr;
    if (auto* sound = std::get_if<SoundPtr>(&*it)) return *sound;
    const QFileInfo file = std::get<QFileInfo>(*it);
    if (SoundPtr s = platform_.audio.open(file.filePath())) {
        *it = s;
        return s;
    }
    // The table keeps the file item, so the next draw of this row tries again.
    platform_.log.line("Failed to load " + key);
    return nullptr;
}

} // namespace sonoquill
