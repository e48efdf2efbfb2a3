/*
 * Checks a sample library on disk: listBanks gathers the visible entries of each bank folder, and
 * check walks them in bank order, passing each one to checkFile. checkFile opens the entry with
 * libsndfile, reads it to its end, and records either a length or a problem. The BankResult and
 * Report members then sum those per-file results; an entry counts as playable only when its
 * problem is empty. Progress is reported before the first entry and after each one, and
 * cancellation is polled before each entry.
 */
#include "banks/library_check.h"

#include "platform/locations.h"

#include <QDir>
#include <cmath>
#include <sndfile.h>
#include <vector>

namespace sonoquill::librarycheck {

namespace {

// One step of a 16-bit file: anything quieter is silence to the ear and to
// the player's own meters.
constexpr float kSilence = 1.0f / 32768.0f;

// Rounds to whole seconds, then formats minutes and zero-padded seconds: 125.6 becomes 126 and
// then "2:06".
QString duration(double seconds) {
    const int64_t s = int64_t(std::lround(seconds));
    return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}

} // namespace

int BankResult::playable() const {
    int n = 0;
    for (const FileResult& f : files) n += f.problem.isEmpty();
    return n;
}

double BankResult::seconds() const {
    double s = 0;
    for (const FileResult& f : files)
        if (f.problem.isEmpty()) s += f.seconds;
    return s;
}

// Every entry that is not playable counts as failed, so playable() plus failed() always equals
// files.size().
int BankResult::failed() const { return int(files.size()) - playable(); }

bool Report::ok() const {
    if (cancelled) return false;
    // An empty folder fails here too, because its playable() is 0.
    for (const BankResult& b : banks)
        if (b.missing || b.playable() == 0 || b.failed() > 0) return false;
    return true;
}

QString Report::text() const {
    QString out;
    out += "Library " + QDir::toNativeSeparators(sounds) + "\n";
    for (const BankResult& b : banks) {
        out += b.folder + ": ";
        if (b.missing) {
            out += "folder missing; the bank stays silent\n";
            continue;
        }
        if (b.files.empty()) {
            out += "empty; the bank stays silent\n";
            continue;
        }
        // The plural "s" is dropped only for exactly one playable sample.
        out +=
            QString("%1 sample%2, %3").arg(b.playable()).arg(b.playable() == 1 ? "" : "s").arg(duration(b.seconds()));
        if (b.failed() > 0) out += QString(", %1 not playable").arg(b.failed());
        out += "\n";
        for (const FileResult& f : b.files)
            if (!f.problem.isEmpty()) out += "  " + f.name + ": " + f.problem + "\n";
    }
    if (cancelled)
        out += "The check was cancelled.\n";
    else
        out += ok() ? "Every bank has playable samples.\n" : "Some banks need attention.\n";
    return out;
}

FileResult checkFile(const QFileInfo& entry) {
    FileResult r;
    r.name = entry.fileName();
    if (entry.isDir()) {
        r.problem = "is a folder; samples must lie directly in the bank folder";
        return r;
    }
    // A zero-byte file is rejected before libsndfile ever sees it.
    if (entry.size() == 0) {
        r.problem = "is empty (0 bytes)";
        return r;
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(entry.filePath()).constData(), SFM_READ, &info);
    if (!f) {
        r.problem = "cannot be opened as a sound (not an audio format the player reads, or damaged)";
        return r;
    }
    // These checks keep the read buffer from being sized zero and keep the later division by
    // samplerate meaningful.
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(f);
        r.problem = "cannot be opened as a sound (no channels or sample rate)";
        return r;
    }
    // Read to the end: an MP3 header's frame count can be wrong.
    std::vector<float> buf(size_t(4096) * size_t(info.channels));
    int64_t frames = 0;
    float peak = 0;
    // Reads 4096 frames per call into an interleaved buffer of 4096 × channels floats; peak is the
    // largest absolute value across all channels.
    for (;;) {
        const sf_count_t n = sf_readf_float(f, buf.data(), 4096);
        if (n <= 0) break;
        frames += n;
        for (sf_count_t i = 0; i < n * info.channels; ++i) peak = std::max(peak, std::fabs(buf[size_t(i)]));
    }
    sf_close(f);
    // The tests run in order: no frames, then too many channels, then silence. Only an entry that
    // passes all three gets a length, so failed entries add nothing to seconds().
    if (frames == 0) {
        r.problem = "holds no audio (0 frames)";
    } else if (info.channels > 2) {
        r.problem = QString("has %1 channels; samples should be mono or stereo (only the first two would play)")
                        .arg(info.channels);
    } else if (peak <= kSilence) {
        r.problem = "is silent";
    } else {
        r.seconds = double(frames) / info.samplerate;
    }
    return r;
}

std::array<QFileInfoList, 6> listBanks(const QString& sounds) {
    std::array<QFileInfoList, 6> out;
    const QDir root(sounds);
    for (int b = 0; b < 6; ++b) {
        const QFileInfo folder(root.filePath(locations::bankFolders()[b]));
        if (!folder.isDir()) continue;
        const QDir dir(folder.filePath());
        // Entries come sorted by name and include system entries; hidden ones are skipped.
        for (const QFileInfo& e : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name))
            if (!e.isHidden()) out[size_t(b)] << e;
    }
    return out;
}

Report check(const QString& sounds, const std::function<void(int, int)>& progress, const std::atomic<bool>* cancel) {
    Report r;
    r.sounds = sounds;
    // Everything is listed up front so that progress knows its total before the first file is
    // read.
    const auto lists = listBanks(sounds);
    int total = 0;
    for (const auto& l : lists) total += int(l.size());
    int done = 0;
    if (progress) progress(done, total);
    for (int b = 0; b < 6; ++b) {
        BankResult& bank = r.banks[size_t(b)];
        bank.folder = locations::bankFolders()[b];
        // A missing folder also gets an empty list from listBanks, so that bank ends with no
        // files.
        bank.missing = !QFileInfo(QDir(sounds).filePath(bank.folder)).isDir();
        for (const QFileInfo& e : lists[size_t(b)]) {
            // On cancel, any later banks keep an empty folder name and no files.
            if (cancel && cancel->load()) {
                r.cancelled = true;
                return r;
            }
            bank.files.push_back(checkFile(e));
            if (progress) progress(++done, total);
        }
    }
    return r;
}

} // namespace sonoquill::librarycheck
