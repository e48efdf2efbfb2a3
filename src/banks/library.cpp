// The sample library on disk: "Sounds"/<bank folder>/<samples>, listed once
// into each bank's table and popup; a sample is opened on its first draw.
#include "banks/bank_table.h"

#include "platform/native_names.h"

#include <QDir>
#include <QFile>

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
    // Listed by name bytes rather than through QDir, which leaves out names
    // that are not valid UTF-8: those appear with their odd bytes escaped and
    // still open (see native_names.h).
    const QDir dir(folder.filePath());
    const QByteArray nativeDir = nativePath(dir.path());
    for (const DirEntryName& entry : listFolder(dir.path())) {
        const QString path = dir.filePath(entry.name);
        const bool plain = QFile::encodeName(path) == nativeDir + '/' + entry.native;
        if (!plain) rememberNativePath(path, nativeDir + '/' + entry.native);
        const QFileInfo e(path);
        if (plain ? e.isHidden() : entry.native.startsWith('.')) continue;
        table.insert(entry.name, e);
        popup->addItem(entry.name);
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
    // With the player's reason when it has one (a refused format, say).
    const QString why = platform_.audio.lastOpenError();
    platform_.log.line("Failed to load " + key + (why.isEmpty() ? QString() : ": " + why));
    return nullptr;
}

} // namespace sonoquill
