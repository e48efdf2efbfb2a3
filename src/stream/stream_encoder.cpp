#include "stream/stream_encoder.h"

#include "stream/vorbis_encoder.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>

namespace sonoquill {

namespace {

// libsndfile's encoders take one "compression level" from 0 (largest) to 1
// (smallest); these turn our bit rates and qualities into it. Opus: the
// encoder's rate runs linearly from 512 kbit/s (level 0) down to 12 kbit/s
// (level 1) for stereo. MP3 at a constant rate: 320 kbit/s down to 32.
double compressionLevel(const StreamEncoding& e) {
    switch (e.format) {
    case StreamFormat::Opus: return 1.0 - (e.bitrateKbps * 1000.0 - 12000.0) / 500000.0;
    case StreamFormat::Mp3: return (320.0 - e.bitrateKbps) / 288.0;
    case StreamFormat::Vorbis: break; // vorbis_encoder.cpp
    }
    return 0.5;
}

class SndfileEncoder : public StreamEncoder {
public:
    SndfileEncoder(const StreamEncoding& e, int inputRate) : enc_(e), inRate_(inputRate) {
        outRate_ = e.format == StreamFormat::Opus ? 48000 : inputRate;
    }
    ~SndfileEncoder() override {
        std::vector<uint8_t> sink;
        end(sink);
    }

    bool begin(const QString& title, QString* why) override {
        std::vector<uint8_t> sink;
        end(sink);
        SF_INFO info{};
        info.samplerate = outRate_;
        info.channels = 2;
        switch (enc_.format) {
        case StreamFormat::Opus: info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS; break;
        case StreamFormat::Vorbis: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
        case StreamFormat::Mp3: info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III; break;
        }
        pos_ = 0;
        discard_ = false;
        out_ = &sink;
        file_ = sf_open_virtual(&io_, SFM_WRITE, &info, this);
        if (!file_) {
            *why =
                QStringLiteral("the %1 encoder did not start: %2").arg(formatTitle(enc_.format), sf_strerror(nullptr));
            out_ = nullptr;
            return false;
        }
        // The Ogg formats carry the title in their comment header; MP3 gets
        // it through the server's metadata instead (a tag at the start of a
        // live MP3 stream is only noise to a player that tunes in later).
        if (enc_.format != StreamFormat::Mp3 && !title.isEmpty())
            sf_set_string(file_, SF_STR_TITLE, title.toUtf8().constData());
        if (enc_.format == StreamFormat::Mp3) {
            int mode = SF_BITRATE_MODE_CONSTANT;
            sf_command(file_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        }
        if (enc_.format == StreamFormat::Opus) {
            // libsndfile closes an Opus page once a second by default: a
            // listener would trail the tap by that much more.
            double pageMs = kOggPageMs;
            sf_command(file_, SFC_SET_OGG_PAGE_LATENCY_MS, &pageMs, sizeof pageMs);
        }
        double level = std::clamp(compressionLevel(enc_), 0.0, 1.0);
        sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        if (outRate_ != inRate_) {
            soxr_error_t err = nullptr;
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
            soxr_ = soxr_create(inRate_, outRate_, 2, &err, &io, &q, nullptr);
            if (err) {
                *why = QStringLiteral("the resampler did not start: %1").arg(err);
                soxr_ = nullptr;
                sf_close(file_);
                file_ = nullptr;
                out_ = nullptr;
                return false;
            }
        }
        pending_ = std::move(sink); // the header bytes, handed out with the first encode
        out_ = nullptr;
        return true;
    }

    void encode(const float* in, int frames, std::vector<uint8_t>& out) override {
        if (!file_) return;
        out_ = &out;
        if (!pending_.empty()) {
            out.insert(out.end(), pending_.begin(), pending_.end());
            pending_.clear();
        }
        if (soxr_) {
            const size_t room = size_t(double(frames) * outRate_ / inRate_) + 64;
            resampled_.resize(room * 2);
            size_t done = 0, made = 0;
            soxr_process(soxr_, in, size_t(frames), &done, resampled_.data(), room, &made);
            if (made > 0) sf_writef_float(file_, resampled_.data(), sf_count_t(made));
        } else if (frames > 0) {
            sf_writef_float(file_, in, frames);
        }
        out_ = nullptr;
    }

    void end(std::vector<uint8_t>& out) override {
        if (!file_) return;
        out_ = &out;
        if (!pending_.empty()) out.insert(out.end(), pending_.begin(), pending_.end());
        pending_.clear();
        if (soxr_) {
            resampled_.resize(4096 * 2);
            size_t made = 0;
            do {
                made = 0;
                soxr_process(soxr_, nullptr, 0, nullptr, resampled_.data(), 4096, &made);
                if (made > 0) sf_writef_float(file_, resampled_.data(), sf_count_t(made));
            } while (made > 0);
            soxr_delete(soxr_);
            soxr_ = nullptr;
        }
        sf_close(file_);
        file_ = nullptr;
        out_ = nullptr;
    }

private:
    // A stream only grows: libsndfile's MP3 writer seeks back on close to
    // write a summary frame, which a live stream has no place for.
    static sf_count_t vLength(void* self) { return static_cast<SndfileEncoder*>(self)->pos_; }
    static sf_count_t vSeek(sf_count_t offset, int whence, void* self) {
        auto* e = static_cast<SndfileEncoder*>(self);
        sf_count_t to = whence == SEEK_SET ? offset : (whence == SEEK_CUR ? e->pos_ + offset : e->pos_ + offset);
        if (to != e->pos_) e->discard_ = true;
        return e->pos_;
    }
    static sf_count_t vRead(void*, sf_count_t, void*) { return 0; }
    static sf_count_t vWrite(const void* data, sf_count_t count, void* self) {
        auto* e = static_cast<SndfileEncoder*>(self);
        if (e->discard_ || !e->out_) return count;
        const auto* p = static_cast<const uint8_t*>(data);
        e->out_->insert(e->out_->end(), p, p + count);
        e->pos_ += count;
        return count;
    }
    static sf_count_t vTell(void* self) { return static_cast<SndfileEncoder*>(self)->pos_; }

    StreamEncoding enc_;
    int inRate_;
    int outRate_;
    SF_VIRTUAL_IO io_{vLength, vSeek, vRead, vWrite, vTell};
    SNDFILE* file_ = nullptr;
    soxr_t soxr_ = nullptr;
    std::vector<float> resampled_;
    std::vector<uint8_t>* out_ = nullptr;
    std::vector<uint8_t> pending_;
    sf_count_t pos_ = 0;
    bool discard_ = false;
};

} // namespace

std::unique_ptr<StreamEncoder> makeStreamEncoder(const StreamEncoding& encoding, int inputRate) {
    // libsndfile's Vorbis writer closes a page only when it is full: seconds
    // of a quiet piece would wait in it.
    if (encoding.format == StreamFormat::Vorbis) return makeVorbisEncoder(encoding.vorbisQuality, inputRate);
    return std::make_unique<SndfileEncoder>(encoding, inputRate);
}

} // namespace sonoquill
