// Render floor: the unavoidable part of an offline render — decode every
// drawn file once (with the program's decoder, to 44.1 kHz stereo float) and
// write a 16-bit stereo WAV of the piece's length in large blocks. No
// composer, no mixing. Prints the wall time in seconds.
//   floor_render LISTFILE SECONDS OUT.wav      (LISTFILE: one path a line)
#include "audio/decoder.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace sonoquill;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s LISTFILE SECONDS OUT.wav\n", argv[0]);
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly)) return 1;
    QStringList paths;
    QTextStream in(&list);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty()) paths << line;
    }
    const int64_t frames = int64_t(std::atof(argv[2]) * 44100);

    const auto t0 = std::chrono::steady_clock::now();
    std::vector<SampleDataPtr> decoded;
    for (const QString& p : paths) {
        auto file = probeSoundFile(p);
        if (!file) continue;
        auto data = std::make_shared<SampleData>();
        decodeSoundFile(*file, 44100, *data);
        decoded.push_back(std::move(data));
    }

    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(argv[3], SFM_WRITE, &info);
    if (!out) return 1;
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    constexpr int64_t kBlock = 1 << 16;
    std::vector<float> block(size_t(kBlock) * 2, 0.0f);
    // Fill the blocks from the decoded sounds in turn, so the conversion sees real samples.
    size_t which = 0;
    int64_t pos = 0;
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min(kBlock, frames - done);
        for (int64_t i = 0; i < n && !decoded.empty(); ++i) {
            const SampleData& d = *decoded[which];
            if (pos >= d.framesReady()) {
                pos = 0;
                which = (which + 1) % decoded.size();
                continue;
            }
            int64_t contiguous = 0;
            const float* f = d.frameAt(pos++, contiguous);
            block[size_t(2 * i)] = f[0];
            block[size_t(2 * i + 1)] = f[1];
        }
        if (sf_writef_float(out, block.data(), n) != n) return 1;
        done += n;
    }
    if (sf_close(out) != 0) return 1;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.3f\n", secs);
    return 0;
}
