#include "app/render.h"

#include "app/render_stems.h"
#include "app/signals.h"
#include "audio/lanes.h"
#include "audio/sound_player.h"
#include "banks/bank_table.h"
#include "engine/main_window.h"
#include "platform/platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace sonoquill {

namespace {

// A RIFF size field counts to 4 GiB - 1; keep a margin for the header and chunks.
constexpr int64_t kLargestRiffData = int64_t(0xFFFFFFFF) - 64 * 1024;

// The composer's diagnostics go to standard error, prefixed so they read as such.
class StderrLog : public LogSink {
public:
    explicit StderrLog(QTextStream& err) : err_(err) {}
    void line(const QString& text) override { err_ << "log: " << text << Qt::endl; }

private:
    QTextStream& err_;
};
// A fixed wall clock: the date label never reaches the sound, but keep renders free of "now".
class FixedClock : public Clock {
public:
    double microseconds() override { return 0; }
    QDateTime now() override { return QDateTime(QDate(2000, 1, 1), QTime(0, 0)); }
};

bool libraryHasSamples(const QString& sounds) {
    for (int b = 0; b < BankCount; ++b) {
        QDir d(QDir(sounds).filePath(bankRow(b).folder));
        if (d.exists() && !d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) return true;
    }
    return false;
}

double toDb(double v) { return v > 0 ? 20.0 * std::log10(v) : -160.0; }

// Collects the rendered frames and writes them to the piece's file (WAV, FLAC,
// Ogg Vorbis or Opus, as OutputFormat says) in large blocks; libsndfile
// writes the header once, on close. (The file is a hidden partial one until
// it is complete, so a header kept current along the way would buy nothing:
// it cost a header rewrite and a seek after every few milliseconds of sound.)
class AudioFileSink {
public:
    // `expectedFrames` decides the container of a WAV: a piece whose data will
    // pass what a RIFF size field can count (4 GiB) is written as RF64 from the
    // start; everything shorter stays a plain WAV that every reader knows.
    bool open(const QString& path, const OutputFormat& format, int64_t expectedFrames) {
        SF_INFO info{};
        info.samplerate = format.sampleRate;
        info.channels = 2;
        int fmt = format.sndfileFormat;
        const int subtype = fmt & SF_FORMAT_SUBMASK;
        const int bytesPerSample = subtype == SF_FORMAT_FLOAT ? 4 : (subtype == SF_FORMAT_PCM_24 ? 3 : 2);
        if ((fmt & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && expectedFrames * 2 * bytesPerSample > kLargestRiffData)
            fmt = (fmt & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_RF64;
        info.format = fmt;
        // Room for one write and the largest block that can fill it up.
        pending_.resize(size_t(kWriteFrames + kRoomFrames) * 2);
        if (path.isEmpty()) return true; // measuring only: no file
        file_ = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        if (!file_) return false;
        // The PEAK chunk carries the time of writing: two renders of one seed
        // would differ in it. Peak and clipping are in the summary instead.
        sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        // Float data clamped to ±1 converts to 16 bits without wrapping.
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        return true;
    }
    bool write(const float* data, int frames) {
        const size_t n = size_t(frames) * 2;
        if (pending_.size() - used_ < n) pending_.resize(used_ + n);
        float* to = pending_.data() + used_;
        // Copied into the pending block and measured in the same pass. Four
        // running sums and maxima side by side, one per lane: one long chain
        // of dependent additions would make this loop cost as much as the
        // mixing.
        using namespace lanes;
        F4 peak4 = splat(0.0f);
        D2 squares01 = {0, 0}, squares23 = {0, 0};
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const F4 x = load(data + i);
            store(to + i, x);
            const F4 a = lanes::abs(x);
            peak4 = lanes::max(peak4, a);
            const D2 a01 = {a[0], a[1]}, a23 = {a[2], a[3]};
            squares01 += a01 * a01;
            squares23 += a23 * a23;
        }
        float peak[4] = {peak4[0], peak4[1], peak4[2], peak4[3]};
        double squares[4] = {squares01[0], squares01[1], squares23[0], squares23[1]};
        for (; i < n; ++i) {
            to[i] = data[i];
            const float a = std::fabs(data[i]);
            peak[0] = std::max(peak[0], a);
            squares[0] += double(a) * double(a);
        }
        peak_ = std::max({peak_, double(peak[0]), double(peak[1]), double(peak[2]), double(peak[3])});
        sumSquares_ += (squares[0] + squares[1]) + (squares[2] + squares[3]);
        samples_ += int64_t(n);
        frames_ += frames;
        used_ += n;
        return used_ < size_t(kWriteFrames) * 2 || flush();
    }
    bool close() {
        if (!file_) return true;
        const bool flushed = flush();
        const bool ok = sf_close(file_) == 0 && flushed;
        file_ = nullptr;
        return ok;
    }
    ~AudioFileSink() { close(); }
    int64_t frames() const { return frames_; }
    double peak() const { return peak_; }
    double rms() const { return samples_ ? std::sqrt(sumSquares_ / double(samples_)) : 0; }

private:
    static constexpr int kWriteFrames = 1 << 16; // 64 Ki frames: 256 KiB of 16-bit stereo per write
    static constexpr int kRoomFrames = 4096;     // larger blocks grow the buffer
    bool flush() {
        const sf_count_t n = sf_count_t(used_ / 2);
        const bool ok = n == 0 || !file_ || sf_writef_float(file_, pending_.data(), n) == n;
        used_ = 0;
        return ok;
    }
    SNDFILE* file_ = nullptr;
    std::vector<float> pending_; // the first used_ samples wait to be written
    size_t used_ = 0;
    int64_t frames_ = 0, samples_ = 0;
    double peak_ = 0, sumSquares_ = 0;
};

} // namespace

std::optional<int64_t> parseDuration(const QString& text) {
    // At most six digits per field: anything longer is far beyond the limit
    // anyway, and the arithmetic below can then never overflow.
    static const QRegularExpression re(R"(^\s*(?:(\d{1,6}):)?(?:(\d{1,6}):)?(\d{1,6})\s*$)");
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // One colon: MM:SS; two: HH:MM:SS; none: seconds.
    int64_t h = 0, mi = 0, s = m.captured(3).toLongLong();
    if (m.hasCaptured(1) && m.hasCaptured(2)) {
        h = m.captured(1).toLongLong();
        mi = m.captured(2).toLongLong();
    } else if (m.hasCaptured(1)) {
        mi = m.captured(1).toLongLong();
    }
    if ((m.hasCaptured(1) || m.hasCaptured(2)) && s > 59) return std::nullopt;
    if (m.hasCaptured(1) && m.hasCaptured(2) && mi > 59) return std::nullopt;
    const int64_t ms = ((h * 60 + mi) * 60 + s) * 1000;
    if (ms <= 0 || ms > kMaxDurationMs) return std::nullopt;
    return ms;
}

std::optional<int64_t> parseCacheMb(const QString& text) {
    bool ok = false;
    const qlonglong mb = text.trimmed().toLongLong(&ok);
    if (!ok || mb < 16 || mb > 1048576) return std::nullopt;
    return int64_t(mb);
}

std::optional<int> parseTempo(const QString& text) {
    bool ok = false;
    const int t = text.trimmed().toInt(&ok);
    if (!ok || t < 10 || t > 100) return std::nullopt;
    return t;
}

std::optional<OutputFormat> renderFormat(const RenderOptions& o, QString* why) {
    const SampleFormat sample =
        o.floatFormat ? SampleFormat::Float : (o.pcm24Format ? SampleFormat::Pcm24 : SampleFormat::Pcm16);
    return outputFormatFor(o.output, sample, o.sampleFormatChosen, why);
}

namespace {

// The render writes beside its target, under a hidden name, and moves the
// file into place only when it is complete: a failure, a cancel or a forced
// end never leaves a partial file under the user's name. Whatever way the
// render ends before moveIntoPlace(), the partial file goes.
class PartialFile {
public:
    explicit PartialFile(const QFileInfo& target)
        : target_(target.filePath()), path_(target.absolutePath() + "/." + target.fileName() + ".partial") {
        QFile::remove(path_);
        removeOnForcedEnd(path_);
    }
    ~PartialFile() {
        if (!placed_) QFile::remove(path_);
        keepOnForcedEnd();
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    const QString& path() const { return path_; }
    bool moveIntoPlace() {
        QFile::remove(target_);
        placed_ = QFile::rename(path_, target_);
        return placed_;
    }

private:
    QString target_, path_;
    bool placed_ = false;
};

// Everything the composer's window needs around it in a render: virtual time,
// the seeded random walk, and an outside world that asks nobody anything.
struct OfflineWorld {
    OfflineWorld(uint64_t seed, QTextStream& err, SoundOpener& opener, const Paths& paths)
        : random(seed),
          log(err), platform{scheduler, random, clock, shell, dialogs, urls, log, opener, paths, nullptr} {
        platform.showsNothing = true;
    }
    VirtualScheduler scheduler;
    SeededRandom random;
    FixedClock clock;
    NullShell shell;
    NullDialogs dialogs;
    NullUrlOpener urls;
    StderrLog log;
    Platform platform;
};

// The player's output, block by block, into the mix file and the stems.
class PieceWriter {
public:
    PieceWriter(SoundPlayer& player, AudioFileSink& sink, StemFiles* stems, RenderLoudness& loudness, int blockFrames,
                int rate)
        : player_(player), sink_(sink), stems_(stems), loudness_(loudness), block_(size_t(blockFrames) * 2),
          blockFrames_(blockFrames), rate_(rate) {}
    // Renders exactly the frames up to `ms` (the time the composer has reached).
    void renderTo(int64_t ms) {
        const int64_t targetFrames = ms * rate_ / 1000;
        while (sink_.frames() < targetFrames && !failed_) {
            const int n = int(std::min<int64_t>(blockFrames_, targetFrames - sink_.frames()));
            player_.render(block_.data(), n);
            loudness_.mix(block_.data(), n); // measures, and applies a normalising gain
            if (!sink_.write(block_.data(), n)) failed_ = true;
            if (stems_ && !stems_->write(player_, n, loudness_)) failed_ = true;
        }
    }
    bool failed() const { return failed_; }

private:
    SoundPlayer& player_;
    AudioFileSink& sink_;
    StemFiles* stems_;
    RenderLoudness& loudness_;
    std::vector<float> block_;
    int blockFrames_, rate_;
    bool failed_ = false;
};

// Shows how far the render is: redrawn in place on a terminal, a plain line
// every tenth otherwise, nothing during the first second.
class Progress {
public:
    explicit Progress(QTextStream& err) : err_(err), tty_(isatty(STDERR_FILENO)) { clock_.start(); }
    void show(int64_t doneMs, int64_t totalMs) {
        if (clock_.elapsed() < 1000) return;
        const int pct = int(100 * doneMs / totalMs);
        const QString speed = QString::number(double(doneMs) / std::max<qint64>(1, clock_.elapsed()), 'f', 0);
        if (tty_) {
            err_ << "\rrendering " << pct << "%  (" << speed << "x real time)" << Qt::flush;
            shown_ = pct;
        } else if (pct / 10 != shown_ / 10) {
            err_ << "rendering " << pct << "% (" << speed << "x real time)" << Qt::endl;
            shown_ = pct;
        }
    }
    ~Progress() {
        if (tty_ && shown_ >= 0) err_ << "\r" << QString(40, ' ') << "\r" << Qt::flush;
    }

private:
    QTextStream& err_;
    QElapsedTimer clock_;
    const bool tty_;
    int shown_ = -1;
};

SampleFormat chosenSampleFormat(const RenderOptions& o) {
    return o.floatFormat ? SampleFormat::Float : (o.pcm24Format ? SampleFormat::Pcm24 : SampleFormat::Pcm16);
}

// Frames the mix file will hold: the piece and the fades of its stop.
int64_t expectedFrames(const RenderOptions& o, const SoundPlayer& player, int rate) {
    return o.durationMs * rate / 1000 + (int64_t(player.fadeFrames()) * 1000 / rate + 2) * rate / 1000;
}

// Plays the piece through in virtual time; false when it was cancelled.
bool playPiece(const RenderOptions& o, main& w, VirtualScheduler& scheduler, const PieceWriter& writer,
               QTextStream& err) {
    Progress progress(err);
    w.pbStart_Action();
    const int64_t slice = 1000;
    for (int64_t t = 0; t < o.durationMs && !writer.failed(); t += slice) {
        if (o.cancelled && o.cancelled()) return false;
        scheduler.advance(std::min(slice, o.durationMs - t));
        if (o.progress) progress.show(scheduler.now(), o.durationMs);
    }
    return true;
}

// Stop, and let the stop's fades play out.
void stopAndFade(main& w, const SoundPlayer& player, VirtualScheduler& scheduler, PieceWriter& writer, int rate) {
    w.pbStart_Action();
    const int64_t fadeMs = (int64_t(player.fadeFrames()) * 1000 + rate - 1) / rate + 1;
    writer.renderTo(scheduler.now() + fadeMs);
}

std::nullopt_t fail(QTextStream& err, const QString& why) {
    err << "error: " << why << Qt::endl;
    return std::nullopt;
}

} // namespace

std::optional<RenderSummary> render(const RenderOptions& o, QTextStream& err) {
    // The file type comes first: an unknown one writes nothing at all.
    QString formatError;
    const auto format = renderFormat(o, &formatError);
    if (!format) return fail(err, formatError);
    const QFileInfo target(o.output);
    if (target.isDir()) return fail(err, o.output + " is a folder");

    RenderSummary sum;
    const int rate = format->sampleRate;
    sum.sampleRate = rate;
    sum.format = format->description;
    sum.seed = o.seed ? *o.seed : std::random_device{}() * 4294967296ull + std::random_device{}();
    const Paths paths{o.resources, o.libraryBase, o.sounds};
    sum.libraryEmpty = !libraryHasSamples(paths.soundsFolder());
    if (sum.libraryEmpty)
        err << "note: no samples found in " << QDir::toNativeSeparators(paths.soundsFolder())
            << "; the piece uses only the built-in sounds" << Qt::endl;

    PlayerOptions eo;
    eo.sampleRate = rate;
    eo.bufferFrames = o.blockFrames;
    eo.synchronousDecode = true;
    eo.cacheBytes = o.cacheBytes;
    auto player = SoundPlayer::createOffline(eo);

    // Declared before the files that write into it, so it outlives them.
    PartialFile partial(target);
    AudioFileSink sink;
    if (!sink.open(o.measureOnly ? QString() : partial.path(), *format, expectedFrames(o, *player, rate)))
        return fail(err, "cannot write " + o.output + ": " + sf_strerror(nullptr));
    // Stems: every sound is tagged with its channel, the player sums each channel beside the mix.
    std::unique_ptr<StemFiles> stems;
    StemOpener stemOpener(*player);
    if (!o.stemsDir.isEmpty()) {
        stems = std::make_unique<StemFiles>();
        QString why;
        if (!stems->open(o.measureOnly ? QString() : o.stemsDir, stemFormat(*format, chosenSampleFormat(o)), &why))
            return fail(err, why);
        player->enableGroups(StemCount, o.blockFrames);
    }
    RenderLoudness loudness(rate, o.gain, o.measureLoudness, stems ? int(StemCount) : 0);
    SoundOpener& opener = stems ? static_cast<SoundOpener&>(stemOpener) : static_cast<SoundOpener&>(*player);

    OfflineWorld world(sum.seed, err, opener, paths);
    player->setLog(&world.log);
    // Between two timer events render exactly the frames of that interval.
    PieceWriter writer(*player, sink, stems.get(), loudness, o.blockFrames, rate);
    world.scheduler.onTimeAdvance = [&writer](int64_t, int64_t to) { writer.renderTo(to); };
    auto w = std::make_unique<main>(world.platform);
    w->onDraw = [&sum](int bank) { ++sum.draws[size_t(bank)]; };
    w->open();
    w->SliderTempo->setValue(o.tempo);
    if (o.prepare) o.prepare(*w);

    if (!playPiece(o, *w, world.scheduler, writer, err)) return std::nullopt;
    stopAndFade(*w, *player, world.scheduler, writer, rate);
    sum.clipped = player->clippedSamples();
    sum.replaced = player->replacedSamples();
    sum.cacheEvictions = player->cacheEvictions();
    w.reset();

    sum.frames = sink.frames();
    sum.sampleRate = player->sampleRate();
    sum.peakDb = toDb(sink.peak());
    sum.rmsDb = toDb(sink.rms());
    sum.loudness = loudness.mixFigures();
    if (stems) sum.stemLoudness = loudness.stemFigures();
    const bool closed = sink.close();
    if (writer.failed() || !closed) return fail(err, "writing " + o.output + " failed (disk full?)");
    QString stemError;
    if (stems && !stems->finish(&stemError)) return fail(err, stemError);
    if (o.measureOnly) return sum;
    if (!partial.moveIntoPlace()) return fail(err, "cannot move the rendered file to " + o.output);
    return sum;
}

} // namespace sonoquill
