#pragma once
// Loudness tags in a rendered file, written after the file is complete:
// FLAC and Ogg Vorbis get ReplayGain 2.0 track tags (REPLAYGAIN_TRACK_GAIN
// relative to -18 LUFS, REPLAYGAIN_TRACK_PEAK as a linear true peak), Opus
// gets R128_TRACK_GAIN (relative to -23 LUFS, in 1/256 dB) with its header's
// output gain left alone. libsndfile cannot write these keys itself.
#include "audio/loudness_meter.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace sonoquill {

using TagList = QList<QPair<QByteArray, QByteArray>>;

// The tags for a file of `path`'s type (by extension) measured as `f`; empty
// for WAV, and for a piece without an integrated loudness (silent, too short).
TagList loudnessTags(const QString& path, const LoudnessFigures& f);

// Writes loudnessTags() into the file in place, replacing earlier values of
// the same keys. True when there was nothing to write.
bool tagRender(const QString& path, const LoudnessFigures& f, QString* why);

// The two writers, for any list of tags.
bool writeFlacTags(const QString& path, const TagList& tags, QString* why);
bool writeOggTags(const QString& path, const TagList& tags, QString* why);

} // namespace sonoquill
