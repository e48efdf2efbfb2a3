/*
 * Encodes interleaved stereo float audio as Ogg Vorbis pages for the live stream. begin() sets up
 * the libvorbis and libogg state and puts the three header packets on pages of their own, which
 * the first encode() hands out ahead of any audio. encode() feeds frames in, turns finished
 * packets into pages, and forces out a partly filled page once flushFrames_ frames have arrived
 * since the last flush. end() marks the end of the stream, sends the rest and frees the state. A
 * later begin() starts a new logical stream with a new serial number and title.
 */
#include "stream/vorbis_encoder.h"

#include <QRandomGenerator>

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace sonoquill {

namespace {

class VorbisEncoder : public StreamEncoder {
public:
    VorbisEncoder(int quality, int inputRate, int flushMs)
        : quality_(std::clamp(quality, 0, 10)), rate_(inputRate),
          flushFrames_(std::max<int64_t>(1, int64_t(inputRate) * flushMs / 1000)) {}
    ~VorbisEncoder() override { release(); }

    bool begin(const QString& title, QString* why) override {
        // Frees the state of any stream begun before, so calling begin() again starts afresh
        // without keeping the old state.
        release();
        vorbis_info_init(&info_);
        // The quality 0..10 maps to libvorbis' base quality 0.0..1.0, so 4 gives 0.4. The channel
        // count is fixed at 2.
        if (vorbis_encode_init_vbr(&info_, 2, rate_, float(quality_) / 10.0f) != 0) {
            // When the call fails, only info_ has been set up, so only info_ is cleared. open_
            // stays false, and encode() and end() then do nothing.
            vorbis_info_clear(&info_);
            *why =
                QStringLiteral("the Ogg Vorbis encoder did not start (quality %1 at %2 Hz)").arg(quality_).arg(rate_);
            return false;
        }
        vorbis_comment_init(&comment_);
        vorbis_comment_add_tag(&comment_, "ENCODER", "Sonoquill");
        if (!title.isEmpty()) vorbis_comment_add_tag(&comment_, "TITLE", title.toUtf8().constData());
        vorbis_analysis_init(&dsp_, &info_);
        vorbis_block_init(&dsp_, &block_);
        // Every logical stream of a chain has its own serial number.
        ogg_stream_init(&ogg_, int(QRandomGenerator::global()->generate() & 0x7fffffff));
        open_ = true;

        ogg_packet id, comments, books;
        vorbis_analysis_headerout(&dsp_, &comment_, &id, &comments, &books);
        ogg_stream_packetin(&ogg_, &id);
        ogg_stream_packetin(&ogg_, &comments);
        ogg_stream_packetin(&ogg_, &books);
        // The headers on pages of their own, ahead of the first audio page.
        pending_.clear();
        // ogg_stream_flush puts the queued headers on pages at once, without waiting for audio to
        // fill a page.
        flushPages(pending_);
        sinceFlush_ = 0;
        return true;
    }

    void encode(const float* in, int frames, std::vector<uint8_t>& out) override {
        if (!open_) return;
        // The headers go out ahead of the first audio, even when this call brings zero frames.
        if (!pending_.empty()) {
            out.insert(out.end(), pending_.begin(), pending_.end());
            pending_.clear();
        }
        if (frames <= 0) return;
        float** buffer = vorbis_analysis_buffer(&dsp_, frames);
        // The input alternates left and right samples, and libvorbis takes one buffer per channel.
        for (int i = 0; i < frames; ++i) {
            buffer[0][i] = in[2 * i];
            buffer[1][i] = in[2 * i + 1];
        }
        vorbis_analysis_wrote(&dsp_, frames);
        sinceFlush_ += frames;
        // Flushing only after enough frames have gathered keeps most pages full. It also limits
        // how long audio waits in an unfinished page.
        drain(out, sinceFlush_ >= flushFrames_);
    }

    void end(std::vector<uint8_t>& out) override {
        if (!open_) return;
        if (!pending_.empty()) out.insert(out.end(), pending_.begin(), pending_.end());
        pending_.clear();
        // Writing zero frames tells libvorbis the input has ended, so it finishes the blocks still
        // pending.
        vorbis_analysis_wrote(&dsp_, 0); // end of stream: the last packet carries e_o_s
        drain(out, true);
        // After release, open_ is false, and encode() and end() do nothing until the next begin().
        release();
    }

private:
    // Moves whatever the encoder has finished into pages; full pages always,
    // the page begun so far too when `flush`.
    void drain(std::vector<uint8_t>& out, bool flush) {
        // Each block libvorbis has ready is analysed. Its packets are queued into the Ogg stream
        // once the bitrate manager releases them.
        while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
            vorbis_analysis(&block_, nullptr);
            vorbis_bitrate_addblock(&block_);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) ogg_stream_packetin(&ogg_, &packet);
        }
        ogg_page page;
        while (ogg_stream_pageout(&ogg_, &page) != 0) append(page, out);
        if (flush) {
            flushPages(out);
            sinceFlush_ = 0;
        }
    }
    void flushPages(std::vector<uint8_t>& out) {
        ogg_page page;
        while (ogg_stream_flush(&ogg_, &page) != 0) append(page, out);
    }
    static void append(const ogg_page& page, std::vector<uint8_t>& out) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    void release() {
        // Guarded by open_, so the destructor after end() or after a failed begin() does not clear
        // the state a second time.
        if (!open_) return;
        ogg_stream_clear(&ogg_);
        vorbis_block_clear(&block_);
        vorbis_dsp_clear(&dsp_);
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
        open_ = false;
    }

    int quality_;
    int rate_;
    int64_t flushFrames_;
    int64_t sinceFlush_ = 0;
    bool open_ = false;
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    ogg_stream_state ogg_{};
    std::vector<uint8_t> pending_; // the headers, handed out with the first encode
};

} // namespace

std::unique_ptr<StreamEncoder> makeVorbisEncoder(int quality, int inputRate, int flushMs) {
    return std::make_unique<VorbisEncoder>(quality, inputRate, flushMs);
}

} // namespace sonoquill
