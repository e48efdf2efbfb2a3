/*
 * Sorts each sound into a stem group by the folder it was opened from, and writes one stereo file
 * per group while the render runs. StemOpener tags sounds as they open; StemFiles::open creates
 * hidden partial files, write() is called after each rendered block and sends every group's output
 * through RenderLoudness before writing it, and finish() closes the files and renames them to
 * their final names. A File that was never finished removes its partial file when destroyed.
 */
#include "app/render_stems.h"

#include "app/render_loudness.h"
#include "audio/sound_player.h"
#include "banks/bank_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sndfile.h>

namespace sonoquill {

// The names are built once, on the first call, and live in a static array, so the returned pointer
// stays valid; `group` must lie in 0..StemCount-1, as nothing checks it.
const char* stemFileName(int group) {
    static const auto names = [] {
        std::array<QByteArray, StemCount> out;
        for (int b = 0; b < BankCount; ++b) out[size_t(b)] = QByteArray(bankName(b).name) + ".wav";
        out[StemBuiltin] = "Builtin.wav";
        return out;
    }();
    return names[size_t(group)].constData();
}

int stemGroupOfPath(const QString& path) {
    // Samples live in Sounds/<bank folder>/; everything else is a built-in sound.
    const QString folder = QFileInfo(path).dir().dirName();
    for (int b = 0; b < BankCount; ++b)
        if (folder == QLatin1String(bankRow(b).folder)) return b;
    return StemBuiltin;
}

SoundPtr StemOpener::open(const QString& path) {
    SoundPtr s = player_.open(path);
    // Sounds that are not PlayerSound objects are returned without a group.
    if (auto* ps = dynamic_cast<PlayerSound*>(s.get())) ps->setMixGroup(stemGroupOfPath(path));
    return s;
}

struct StemFiles::File {
    QString partial, final;
    SNDFILE* handle = nullptr;
    ~File() {
        if (handle) sf_close(handle);
        if (!partial.isEmpty()) QFile::remove(partial);
    }
};

StemFiles::StemFiles() = default;
StemFiles::~StemFiles() = default;

bool StemFiles::open(const QString& dir, const OutputFormat& format, QString* why) {
    // With no folder every files_ entry stays null, and write() still sends each group through the
    // meters.
    if (dir.isEmpty()) return true;
    if (!QDir().mkpath(dir)) {
        if (why) *why = "cannot make the stems folder " + dir;
        return false;
    }
    dir_ = dir;
    for (int g = 0; g < StemCount; ++g) {
        // If a later group fails, the files already made stay in files_, and their destructors
        // remove the partial files.
        auto f = std::make_unique<File>();
        f->final = QDir(dir).filePath(stemFileName(g));
        f->partial = QDir(dir).filePath(QString(".") + stemFileName(g) + ".partial");
        SF_INFO info{};
        info.samplerate = format.sampleRate;
        info.channels = 2;
        info.format = format.sndfileFormat;
        f->handle = sf_open(QFile::encodeName(f->partial).constData(), SFM_WRITE, &info);
        if (!f->handle) {
            if (why) *why = "cannot write " + f->final + ": " + QString::fromUtf8(sf_strerror(nullptr));
            return false;
        }
        // Samples beyond ±1 are clamped when libsndfile converts them to integers.
        sf_command(f->handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        files_[size_t(g)] = std::move(f);
    }
    return true;
}

bool StemFiles::write(const SoundPlayer& player, int frames, RenderLoudness& loudness) {
    for (int g = 0; g < StemCount; ++g) {
        // This runs for every group, file or not, so each stem is measured; the returned pointer
        // may be loudness's own buffer, valid only until the next stem() call, so it is written
        // before the loop moves on.
        const float* data = loudness.stem(g, player.groupOutput(g), frames);
        const auto& f = files_[size_t(g)];
        // A short write stops the loop, so the groups after it in this block are neither measured
        // nor written.
        if (f && sf_writef_float(f->handle, data, frames) != frames) return false;
    }
    return true;
}

bool StemFiles::finish(QString* why) {
    for (auto& f : files_) {
        if (!f) continue;
        const bool closed = sf_close(f->handle) == 0;
        // Cleared so that the destructor does not close the handle a second time.
        f->handle = nullptr;
        // QFile::rename does not replace an existing file, so an old stem of the same name is
        // removed first.
        QFile::remove(f->final);
        if (!closed || !QFile::rename(f->partial, f->final)) {
            if (why) *why = "cannot finish " + f->final;
            return false;
        }
        // An empty partial tells the destructor that the file has moved; on failure the partial
        // keeps its name and the destructor removes it.
        f->partial.clear();
    }
    return true;
}

} // namespace sonoquill
