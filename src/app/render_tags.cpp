/*
 * Writes loudness tags into a finished render in place. loudnessTags turns measured figures into
 * key/value pairs by file type; tagRender picks the FLAC or Ogg writer. The FLAC writer edits the
 * comment block through libFLAC's metadata chain. The Ogg writer reads the header packets of the
 * single logical stream, rebuilds the comment packet, writes new header pages to a hidden file
 * beside the original, copies every audio page with its page number shifted, then replaces the
 * original with that file.
 */
#include "app/render_tags.h"

#include <FLAC/metadata.h>
#include <QFile>
#include <QFileInfo>
#include <ogg/ogg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace sonoquill {

TagList loudnessTags(const QString& path, const LoudnessFigures& f) {
    const QString ext = QFileInfo(path).suffix().toLower();
    TagList tags;
    // An unmeasured piece yields no tags whatever the type, so tagRender returns true and touches
    // nothing.
    if (!f.measured()) return tags;
    if (ext == "flac" || ext == "ogg") {
        // Example: -14 LUFS gives -18 - (-14) = -4, written "-4.00 dB"; -20 LUFS gives "+2.00 dB",
        // since a non-negative gain gets an explicit plus. A true peak of -1 dBTP becomes
        // 10^(-1/20) ≈ 0.891251.
        const double gain = -18.0 - f.integratedLufs;
        const double peak = std::pow(10.0, f.truePeakDb / 20.0);
        tags.append({"REPLAYGAIN_TRACK_GAIN", QByteArray::number(gain, 'f', 2).prepend(gain >= 0 ? "+" : "") + " dB"});
        tags.append({"REPLAYGAIN_TRACK_PEAK", QByteArray::number(peak, 'f', 6)});
    } else if (ext == "opus") {
        // Example: -14 LUFS gives (-23 + 14) × 256 = -2304; the clamp holds the value within the
        // signed 16-bit range before rounding.
        const long q78 = std::lround(std::clamp((-23.0 - f.integratedLufs) * 256.0, -32768.0, 32767.0));
        tags.append({"R128_TRACK_GAIN", QByteArray::number(qlonglong(q78))});
    }
    return tags;
}

bool tagRender(const QString& path, const LoudnessFigures& f, QString* why) {
    const TagList tags = loudnessTags(path, f);
    if (tags.isEmpty()) return true;
    const QString ext = QFileInfo(path).suffix().toLower();
    // Tags come only for flac, ogg and opus, so anything that is not FLAC here is one of the two
    // Ogg types.
    return ext == "flac" ? writeFlacTags(path, tags, why) : writeOggTags(path, tags, why);
}

// ---- FLAC: the VORBIS_COMMENT metadata block, through libFLAC's chain API.

bool writeFlacTags(const QString& path, const TagList& tags, QString* why) {
    // Fills `why` and returns false, so that each failing step can end with a single return.
    auto fail = [&](const char* what) {
        if (why) *why = QString("cannot tag %1: %2").arg(path, what);
        return false;
    };
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    if (!chain) return fail("out of memory");
    // The two guards free the chain and the iterator on every return below, failures included.
    struct ChainGuard {
        FLAC__Metadata_Chain* c;
        ~ChainGuard() { FLAC__metadata_chain_delete(c); }
    } chainGuard{chain};
    if (!FLAC__metadata_chain_read(chain, QFile::encodeName(path).constData())) return fail("not a readable FLAC file");
    FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
    if (!it) return fail("out of memory");
    struct IteratorGuard {
        FLAC__Metadata_Iterator* i;
        ~IteratorGuard() { FLAC__metadata_iterator_delete(i); }
    } iteratorGuard{it};
    FLAC__metadata_iterator_init(it, chain);
    FLAC__StreamMetadata* comments = nullptr;
    // The do-while examines the block the iterator starts on before stepping, and stops at the
    // first comment block it finds.
    do {
        if (FLAC__metadata_iterator_get_block_type(it) == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            comments = FLAC__metadata_iterator_get_block(it);
            break;
        }
    } while (FLAC__metadata_iterator_next(it));
    if (!comments) {
        // None yet: a new block right after STREAMINFO.
        FLAC__metadata_iterator_init(it, chain);
        comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (!comments) return fail("out of memory");
        // The chain owns the new block only once the insert succeeds, so on failure it is deleted
        // here.
        if (!FLAC__metadata_iterator_insert_block_after(it, comments)) {
            FLAC__metadata_object_delete(comments);
            return fail("cannot add a comment block");
        }
    }
    for (const auto& [key, value] : tags) {
        // Existing entries of the key go first, so that tagging again replaces a value instead of
        // adding a second one; a negative result is an allocation failure.
        if (FLAC__metadata_object_vorbiscomment_remove_entries_matching(comments, key.constData()) < 0)
            return fail("out of memory");
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        // entry_from_name_value_pair allocates the entry's text, and append with copy=false hands
        // that buffer to the block.
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, key.constData(),
                                                                            value.constData()) ||
            !FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, /*copy=*/false))
            return fail("cannot add a comment");
    }
    // Gathers the padding at the end, which lets the write with use_padding absorb a grown comment
    // block when enough padding exists.
    FLAC__metadata_chain_sort_padding(chain);
    if (!FLAC__metadata_chain_write(chain, /*use_padding=*/true, /*preserve_file_stats=*/false))
        return fail(FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain)]);
    return true;
}

// ---- Ogg Vorbis and Ogg Opus: the comment header packet is rebuilt and the
// header pages paginated anew; the audio pages are copied with their page
// numbers shifted by the change in header pages (and their checksums redone).

namespace {

struct Packet {
    QByteArray data;
};

// Callers check with need() that four bytes remain before reading.
uint32_t readLe32(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void appendLe32(QByteArray& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

// Rebuilds a comment packet (Vorbis: "\x03vorbis" ... framing bit; Opus:
// "OpusTags" ... optional binary tail) with `tags` replacing entries of the
// same keys. Empty on a malformed packet.
QByteArray rebuildComments(const QByteArray& packet, bool opus, const TagList& tags) {
    const QByteArray magic = opus ? QByteArray("OpusTags") : QByteArray("\x03vorbis", 7);
    if (!packet.startsWith(magic)) return {};
    qsizetype at = magic.size();
    // Each length-prefixed field is checked against the packet's size before it is read, so a
    // truncated or lying length returns an empty result instead of reading past the end.
    auto need = [&](qsizetype n) { return at + n <= packet.size(); };
    if (!need(4)) return {};
    const uint32_t vendorLength = readLe32(packet, at);
    at += 4;
    if (!need(qsizetype(vendorLength))) return {};
    const QByteArray vendor = packet.mid(at, qsizetype(vendorLength));
    at += qsizetype(vendorLength);
    if (!need(4)) return {};
    const uint32_t count = readLe32(packet, at);
    at += 4;
    QList<QByteArray> entries;
    for (uint32_t i = 0; i < count; ++i) {
        if (!need(4)) return {};
        const uint32_t n = readLe32(packet, at);
        at += 4;
        if (!need(qsizetype(n))) return {};
        const QByteArray entry = packet.mid(at, qsizetype(n));
        at += qsizetype(n);
        const QByteArray key = entry.left(entry.indexOf('=')).toUpper();
        // Keys compare upper-cased, so "replaygain_track_gain" in the file is replaced by
        // "REPLAYGAIN_TRACK_GAIN".
        const bool replaced =
            std::any_of(tags.begin(), tags.end(), [&](const auto& t) { return t.first.toUpper() == key; });
        if (!replaced) entries.append(entry);
    }
    // Entries with other keys keep their order; the new tags follow them, and the count written
    // below is recomputed from the list.
    for (const auto& [key, value] : tags) entries.append(key + "=" + value);

    QByteArray out = magic;
    appendLe32(out, uint32_t(vendor.size()));
    out += vendor;
    appendLe32(out, uint32_t(entries.size()));
    for (const QByteArray& e : entries) {
        appendLe32(out, uint32_t(e.size()));
        out += e;
    }
    // `at` now points after the last comment, so Opus keeps its trailing bytes verbatim, while a
    // Vorbis packet ends in a freshly written framing byte.
    if (opus)
        out += packet.mid(at); // binary data after the comments, kept as it was
    else
        out.append(char(1)); // framing bit
    return out;
}

bool writePage(QFile& f, const ogg_page& page) {
    return f.write(reinterpret_cast<const char*>(page.header), page.header_len) == page.header_len &&
           f.write(reinterpret_cast<const char*>(page.body), page.body_len) == page.body_len;
}

} // namespace

bool writeOggTags(const QString& path, const TagList& tags, QString* why) {
    auto fail = [&](const QString& what) {
        if (why) *why = QString("cannot tag %1: %2").arg(path, what);
        return false;
    };
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return fail("cannot read it");
    // The temporary file sits in the same folder, with a leading dot, so the final rename stays on
    // one filesystem.
    const QString tmpPath = QFileInfo(path).absolutePath() + "/." + QFileInfo(path).fileName() + ".tagging";
    QFile out(tmpPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail("cannot write beside it");

    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state from{}, to{};
    bool fromOpen = false, toOpen = false;
    struct Cleanup {
        ogg_sync_state& s;
        ogg_stream_state &a, &b;
        bool &aOpen, &bOpen;
        ~Cleanup() {
            ogg_sync_clear(&s);
            if (aOpen) ogg_stream_clear(&a);
            if (bOpen) ogg_stream_clear(&b);
        }
    } cleanup{sync, from, to, fromOpen, toOpen};
    auto abandon = [&](const QString& what) {
        // The partial output is closed and deleted before the error is reported; `in` and the ogg
        // states are released by their destructors.
        out.close();
        QFile::remove(tmpPath);
        return fail(what);
    };

    // Next page of the file, false at its end.
    auto nextPage = [&](ogg_page& page) {
        for (;;) {
            // Result 1 is a complete page; anything else means more data is needed, read in 64 KiB
            // chunks until the file runs out.
            const int r = ogg_sync_pageout(&sync, &page);
            if (r == 1) return true;
            char* buffer = ogg_sync_buffer(&sync, 1 << 16);
            const qint64 n = in.read(buffer, 1 << 16);
            if (n <= 0) return false;
            ogg_sync_wrote(&sync, long(n));
        }
    };

    bool opus = false;
    int headerCount = 0, oldHeaderPages = 0;
    std::vector<QByteArray> headers;
    ogg_page page;
    // headerCount is 0 until the first packet reveals the codec, so the max keeps the loop going
    // until then; after that it needs 3 packets for Vorbis and 2 for Opus.
    while (headers.size() < size_t(std::max(headerCount, 1))) {
        if (!nextPage(page)) return abandon("the file ends inside its headers");
        if (!fromOpen) {
            ogg_stream_init(&from, ogg_page_serialno(&page));
            fromOpen = true;
        }
        if (ogg_page_serialno(&page) != from.serialno) return abandon("more than one stream");
        // Counts the pages the old headers occupied, for the page-number shift below.
        ++oldHeaderPages;
        ogg_stream_pagein(&from, &page);
        ogg_packet p;
        while (ogg_stream_packetout(&from, &p) == 1) {
            headers.emplace_back(reinterpret_cast<const char*>(p.packet), qsizetype(p.bytes));
            if (headers.size() == 1) {
                opus = headers[0].startsWith("OpusHead");
                if (!opus && !headers[0].startsWith(QByteArray("\x01vorbis", 7)))
                    return abandon("neither Vorbis nor Opus");
                headerCount = opus ? 2 : 3;
            }
        }
    }
    // More packets than headers means an audio packet ended on a header page; the rebuilt header
    // pages would drop it.
    if (headers.size() != size_t(headerCount)) return abandon("audio shares a page with the headers");
    const QByteArray comments = rebuildComments(headers[1], opus, tags);
    if (comments.isEmpty()) return abandon("malformed comment header");
    headers[1] = comments;

    // The new stream keeps the old serial number, so copied audio pages still belong to it.
    ogg_stream_init(&to, from.serialno);
    toOpen = true;
    int newHeaderPages = 0;
    for (int i = 0; i < headerCount; ++i) {
        ogg_packet p{};
        p.packet = reinterpret_cast<unsigned char*>(headers[size_t(i)].data());
        p.bytes = long(headers[size_t(i)].size());
        p.b_o_s = i == 0;
        p.granulepos = 0;
        p.packetno = i;
        ogg_stream_packetin(&to, &p);
        // The identification header has a page of its own; the rest end theirs.
        if (i == 0 || i == headerCount - 1)
            while (ogg_stream_flush(&to, &page)) {
                if (!writePage(out, page)) return abandon("write failed");
                ++newHeaderPages;
            }
    }

    // Example: headers that took 2 pages and now take 3 give a shift of 1, so audio page 2 becomes
    // page 3.
    const long shift = newHeaderPages - oldHeaderPages;
    bool first = true;
    while (nextPage(page)) {
        if (ogg_page_serialno(&page) != from.serialno) return abandon("more than one stream");
        // A continued first audio page would carry the rest of a packet that began on the header
        // pages.
        if (first && ogg_page_continued(&page)) return abandon("audio shares a page with the headers");
        first = false;
        if (shift != 0) {
            const uint32_t n = uint32_t(ogg_page_pageno(&page) + shift);
            // The page sequence number is stored little-endian at bytes 18 to 21 of the page
            // header; changing it invalidates the CRC, so the checksum is set again.
            for (int b = 0; b < 4; ++b) page.header[18 + b] = static_cast<unsigned char>((n >> (8 * b)) & 0xFF);
            ogg_page_checksum_set(&page);
        }
        if (!writePage(out, page)) return abandon("write failed");
    }
    // Buffered writes must reach the file before the original is removed.
    if (!out.flush()) return abandon("write failed");
    out.close();
    in.close();
    // QFile::rename does not overwrite an existing file, so the original is removed first.
    QFile::remove(path);
    if (!QFile::rename(tmpPath, path)) {
        QFile::remove(tmpPath);
        return fail("cannot move the tagged file into place");
    }
    return true;
}

} // namespace sonoquill
