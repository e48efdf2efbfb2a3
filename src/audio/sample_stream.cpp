#include "audio/sample_stream.h"

#include "audio/decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace sonoquill {

namespace {

// What one step of the decoder reads, in input frames (IncrementalDecode's read chunk).
constexpr int64_t kStepInputFrames = 4096;
// How long the reader sleeps while every ring is full: a block lasts about a
// third of a second, and a ring holds several.
constexpr auto kIdlePoll = std::chrono::milliseconds(50);
// Steps one window may take before the reader turns to the next one.
constexpr int kStepsPerTurn = 16;

// Output frames one decoder step can produce at most: its read, converted,
// plus the converter's flush at the end of the file.
int64_t maxStepOutput(int sourceRate, int outputRate) {
    const double ratio = sourceRate > 0 ? double(outputRate) / sourceRate : 1.0;
    return int64_t(std::ceil(double(kStepInputFrames) * ratio)) * 2 + 2 * kStepInputFrames;
}

} // namespace

// One window's writer side: decodes the file pass after pass into the ring.
// Reader thread only (or the rendering thread, offline).
class StreamReader::Fill : public FrameSink {
public:
    Fill(QString path, SampleDataPtr window, int outputRate, bool looping)
        : path_(std::move(path)), window_(std::move(window)), ring_(*window_->ring()), rate_(outputRate),
          looping_(looping) {}

    bool abandoned() const { return window_->abandoned(); }

    // Fills what the ring has room for; true when it did some work.
    bool pump() {
        bool did = false;
        for (int steps = 0; steps < kStepsPerTurn && !abandoned(); ++steps) {
            if (!decode_) {
                if (failed_ || (passDone_ && !looping_)) return did;
                if (!startPass()) return did;
                did = true;
            }
            if (!roomForStep()) return did;
            if (decode_->step(1)) endPass();
            did = true;
        }
        return did;
    }

    // FrameSink: every frame is taken (the head's are skipped), so the
    // decoder's length book-keeping stays that of a whole decode.
    int64_t append(const float* stereo, int64_t frames) override {
        int64_t left = frames;
        while (left > 0) {
            if (written_ < SampleData::kHeadFrames) {
                const int64_t skip = std::min(left, SampleData::kHeadFrames - written_);
                written_ += skip;
                stereo += skip * 2;
                left -= skip;
                continue;
            }
            const int64_t block = written_ >> SampleData::kBlockShift;
            const int64_t offset = written_ & (SampleData::kBlockFrames - 1);
            if (offset == 0) publishPending(); // a new block begins: the one before is complete
            const int64_t n = std::min(left, SampleData::kBlockFrames - offset);
            std::memcpy(ring_.slot(ring_.slotOf(block)) + offset * 2, stereo, size_t(n) * 2 * sizeof(float));
            written_ += n;
            stereo += n * 2;
            left -= n;
            // Held back until the next frame arrives or the file ends, so a
            // voice never reaches a full last block before the end is known.
            if ((written_ & (SampleData::kBlockFrames - 1)) == 0) pending_ = block;
        }
        return frames;
    }
    int64_t framesWritten() const override { return written_; }
    bool wantsNoMore() const override { return abandoned(); }
    void endOfStream(int64_t) override {
        // The end first, then the last block: a voice that sees the block sees where it stops.
        ring_.end.store(written_, std::memory_order_release);
        if (written_ > SampleData::kHeadFrames && (written_ & (SampleData::kBlockFrames - 1)) != 0)
            pending_ = (written_ - 1) >> SampleData::kBlockShift;
        publishPending();
    }

private:
    bool startPass() {
        if (passStarted_) ++pass_; // the next loop of the voice
        passStarted_ = true;
        passDone_ = false;
        written_ = 0;
        pending_ = -1;
        file_ = probeSoundFile(path_);
        if (!file_) {
            // Gone since it was opened: on its first pass the voice plays
            // the head and ends there rather than wait for ever.
            if (ring_.end.load(std::memory_order_relaxed) < 0)
                ring_.end.store(SampleData::kHeadFrames, std::memory_order_release);
            failed_ = true;
            return false;
        }
        maxStep_ = maxStepOutput(file_->sampleRate(), rate_);
        decode_ = std::make_unique<IncrementalDecode>(*file_, rate_, *this);
        if (decode_->done()) endPass();
        return true;
    }

    void endPass() {
        decode_.reset();
        file_.reset();
        passDone_ = true;
        if (written_ <= SampleData::kHeadFrames) failed_ = true; // nothing past the head: nothing to stream
    }

    // Whether every slot the next step may write into has been passed by the voice.
    bool roomForStep() const {
        const int64_t from = std::max(written_, SampleData::kHeadFrames);
        const int64_t to = written_ + maxStep_;
        if (to <= SampleData::kHeadFrames) return true; // still skipping the head
        const int64_t playhead = ring_.playhead.load(std::memory_order_acquire);
        for (int64_t b = from >> SampleData::kBlockShift; b <= (to - 1) >> SampleData::kBlockShift; ++b) {
            const int64_t tag = ring_.tags[size_t(ring_.slotOf(b))].load(std::memory_order_relaxed);
            if (tag >= playhead) return false;
        }
        return true;
    }

    void publishPending() {
        if (pending_ < 0) return;
        ring_.tags[size_t(ring_.slotOf(pending_))].store(StreamRing::tagOf(pass_, pending_), std::memory_order_release);
        pending_ = -1;
    }

    QString path_;
    SampleDataPtr window_;
    StreamRing& ring_;
    int rate_;
    bool looping_;
    std::unique_ptr<ProbedFile> file_;
    std::unique_ptr<IncrementalDecode> decode_; // declared after file_: destroyed before it
    uint32_t pass_ = 0;
    bool passStarted_ = false;
    bool passDone_ = false;
    bool failed_ = false;
    int64_t written_ = 0;  // frames of this pass decoded so far (the head's included)
    int64_t pending_ = -1; // a full block not yet published
    int64_t maxStep_ = 0;
};

StreamReader::StreamReader(int outputRate, bool threaded) : rate_(outputRate) {
    if (threaded) thread_ = std::thread([this] { run(); });
}

StreamReader::~StreamReader() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool StreamReader::shouldStream(int64_t frames, int64_t budgetBytes) {
    const int64_t bytes = frames * 2 * int64_t(sizeof(float));
    return bytes > budgetBytes / kBudgetShare && frames >= 2 * SampleData::kHeadFrames;
}

int StreamReader::ringBlocksFor(int sourceRate, int outputRate) {
    const int64_t step = maxStepOutput(sourceRate, outputRate);
    // The block being written, the blocks one step can reach, and lead for the voice.
    return int((step + SampleData::kBlockFrames - 1) / SampleData::kBlockFrames) + 1 + 6;
}

SampleDataPtr StreamReader::open(const QString& path, const SampleDataPtr& head, bool looping) {
    SampleDataPtr window = SampleData::makeWindow(head, ringBlocksFor(head->sourceRate(), rate_));
    auto fill = std::make_shared<Fill>(path, window, rate_, looping);
    {
        std::lock_guard lock(mutex_);
        fills_.push_back(std::move(fill));
    }
    wake_.notify_one();
    return window;
}

void StreamReader::fillAll() {
    std::vector<std::shared_ptr<Fill>> fills;
    {
        std::lock_guard lock(mutex_);
        dropAbandoned();
        fills = fills_;
    }
    for (const auto& f : fills)
        while (f->pump()) {}
}

void StreamReader::dropAbandoned() {
    std::erase_if(fills_, [](const std::shared_ptr<Fill>& f) { return f->abandoned(); });
}

void StreamReader::run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        dropAbandoned();
        if (fills_.empty()) {
            wake_.wait(lock, [this] { return quit_ || !fills_.empty(); });
            continue;
        }
        std::vector<std::shared_ptr<Fill>> fills = fills_;
        lock.unlock();
        bool did = false;
        for (const auto& f : fills) did |= f->pump();
        fills.clear(); // an abandoned window may be freed here, off the audio thread
        lock.lock();
        if (!did) wake_.wait_for(lock, kIdlePoll);
    }
}

} // namespace sonoquill
