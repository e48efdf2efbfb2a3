#include "audio/decode_pool.h"

#include <algorithm>

namespace sonoquill {

DecodePool::DecodePool(int threads, int outputRate) : rate_(outputRate) {
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { run(); });
}

DecodePool::~DecodePool() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        dropped.swap(jobs_);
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
        jobs_.push_back(Job{std::move(file), std::move(data)});
    }
    wake_.notify_one();
}

void DecodePool::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
}

void DecodePool::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
            if (quit_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++busy_;
            running_.push_back(job.data.get());
        }
        decodeSoundFile(*job.file, rate_, *job.data);
        {
            std::lock_guard lock(mutex_);
            running_.erase(std::find(running_.begin(), running_.end(), job.data.get()));
            --busy_;
        }
        job.file.reset();
        job.data.reset(); // may be the last owner: freed here, never on the audio thread
        idle_.notify_all();
    }
}

} // namespace sonoquill
