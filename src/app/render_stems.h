#pragma once
// Stems of an offline render: one file per bank and one for the built-in
// sounds, each what its channel contributed to the mix (after its slider and
// the master shift, before the master clamp), so that their sum is the mix.
#include "app/render_output.h"
#include "platform/bank_names.h"
#include "platform/sound.h"

#include <QString>
#include <array>
#include <memory>

namespace sonoquill {

class SoundPlayer;
class RenderLoudness;

// The stem a sound belongs to: its bank folder's, or the built-in sounds'.
// Each bank's group is its number; the built-in sounds come after the banks.
enum StemGroup {
    StemAtmo = Atmo,
    StemRhytm = Rhytm,
    StemVoice = Voice,
    StemCounter = Counter,
    StemNumbers = Numbers,
    StemMusic = Music,
    StemBuiltin = BankCount,
    StemCount
};
const char* stemFileName(int group); // "Atmo.wav" … "Builtin.wav"
int stemGroupOfPath(const QString& path);

// Opens through the player and tags each sound with its stem group.
class StemOpener : public SoundOpener {
public:
    explicit StemOpener(SoundPlayer& player) : player_(player) {}
    SoundPtr open(const QString& path) override;

private:
    SoundPlayer& player_;
};

// The seven stem files, written beside the mix as the render goes. Each is
// written to a hidden partial file and moved into place by finish().
class StemFiles {
public:
    StemFiles();
    ~StemFiles(); // removes partial files that were not finished
    // An empty `dir` opens no files: the stems are only measured.
    bool open(const QString& dir, const OutputFormat& format, QString* why);
    // After each render() of the player: each stem through `loudness` (its
    // gain and meters), then into its file.
    bool write(const SoundPlayer& player, int frames, RenderLoudness& loudness);
    bool finish(QString* why);

private:
    struct File;
    QString dir_;
    std::array<std::unique_ptr<File>, StemCount> files_;
};

} // namespace sonoquill
