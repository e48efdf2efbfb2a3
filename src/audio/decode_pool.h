#pragma once
// Worker threads that finish what open() started: the rest of the decode and
// the rate conversion, away from both the UI and the audio thread.
#include "audio/decoder.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace sonoquill {

class DecodePool {
public:
    DecodePool(int threads, int outputRate);
    ~DecodePool();

    void submit(std::unique_ptr<ProbedFile> file, SampleDataPtr data);
    // Blocks until every submitted file is fully decoded.
    void waitIdle();

private:
    struct Job {
        std::unique_ptr<ProbedFile> file;
        SampleDataPtr data;
    };
    void run();

    int rate_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    std::vector<SampleData*> running_;
    int busy_ = 0;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

} // namespace sonoquill
