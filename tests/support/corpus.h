#pragma once
// A corpus of hostile sample files, written byte by byte (libsndfile would
// refuse to write most of them): non-finite samples, absurd rates and channel
// counts, a header that lies about its length, a name that is not UTF-8.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <vector>

namespace sonoquill::test {

struct CorpusFile {
    QByteArray nativeName; // the file name's bytes
    QString shownName;     // as the library lists it
    enum Fate { Plays, Repaired, Refused, NotASound } fate;
    int64_t nonFinite = 0; // Repaired: samples that are NaN or ±Inf
    QString reason;        // Refused: a piece of the reason given
};

// A temporary folder that also goes when it holds names Qt cannot see.
struct CorpusTempDir : QTemporaryDir {
    ~CorpusTempDir();
};

// Writes every file of the corpus into `folder` and says what should become of each.
std::vector<CorpusFile> writeHostileCorpus(const QString& folder);

// A WAV file from raw parts: `claimedDataBytes` < 0 means the true size.
QByteArray wavBytes(int formatTag, int channels, int rate, int bits, const QByteArray& data,
                    int64_t claimedDataBytes = -1);

} // namespace sonoquill::test
