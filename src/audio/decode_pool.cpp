#include "audio/decode_pool.h"

#include <algorithm>

namespace sonoquill {

DecodePool::DecodePool(int threads, int outputRate) : rate_(outputRate) {
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { run(); });
}

DecodePool::~DecodePool() {
    std::deque<Job> dropped, droppedStarted;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        dropped.swap(fresh_);
        droppedStarted.swap(started_); // their decodes finish the data when destroyed
        // Files being decoded right now stop at their next block.
        for (SampleData* data : running_) data->abandon();
    }
    // Files never started still count as finished (empty), so nothing waits on them.
    for (Job& job : dropped) job.data->finish();
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void DecodePool::submit(std::unique_ptr<ProbedFile> file, SampleDataPtr data) {
    {
        std::lock_guard lock(mutex_);
        fresh_.push_back(Job{std::move(file), std::move(data), nullptr});
        freshWaiting_.store(int(fresh_.size()), std::memory_order_relaxed);
    }
    wake_.notify_one();
}

void DecodePool::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return fresh_.empty() && started_.empty() && busy_ == 0; });
}

void DecodePool::decodeSome(Job& job) {
    // One read chunk at a time; the first block of a new file comes before anything else.
    constexpr int64_t kChunk = 4096;
    if (!job.decode) {
        job.decode = std::make_unique<IncrementalDecode>(*job.file, rate_, *job.data);
        while (!job.decode->step(kChunk) && job.data->framesReady() < SampleData::kBlockFrames) {}
    }
    while (!job.decode->done() && freshWaiting_.load(std::memory_order_relaxed) == 0) {
        job.decode->step(kChunk);
        // A worker woken for a new file may be waiting for this core (both
        // busy): let it in between two chunks rather than at the end of a slice.
        std::this_thread::yield();
    }
}

void DecodePool::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !fresh_.empty() || !started_.empty(); });
            if (quit_) return;
            std::deque<Job>& from = fresh_.empty() ? started_ : fresh_;
            job = std::move(from.front());
            from.pop_front();
            freshWaiting_.store(int(fresh_.size()), std::memory_order_relaxed);
            ++busy_;
            running_.push_back(job.data.get());
        }
        decodeSome(job);
        const bool done = job.decode->done();
        {
            std::lock_guard lock(mutex_);
            running_.erase(std::find(running_.begin(), running_.end(), job.data.get()));
            --busy_;
            // Left for a newcomer: it goes on first among the started ones.
            if (!done) started_.push_front(std::move(job));
        }
        if (done) {
            job.decode.reset();
            job.file.reset();
            job.data.reset(); // may be the last owner: freed here, never on the audio thread
        }
        idle_.notify_all();
        if (!done) wake_.notify_one();
    }
}

} // namespace sonoquill
