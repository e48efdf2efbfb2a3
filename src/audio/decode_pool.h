#pragma once
// Worker threads that finish what open() started: the rest of the decode and
// the rate conversion, away from both the UI and the audio thread.
//
// First block first: a file that waits is started before any started file
// goes on, and a worker leaves a long decode between two read chunks as soon
// as a new file waits. So a short sample drawn while a ten-minute atmosphere
// decodes is playable after about one chunk of the long file, not after all
// of it. Each new file gets its first block before the worker moves on.
#include "audio/decoder.h"

#include <atomic>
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
        // Destroyed in reverse order: the decode before the file and data it uses.
        std::unique_ptr<ProbedFile> file;
        SampleDataPtr data;
        std::unique_ptr<IncrementalDecode> decode;
    };
    void run();
    void decodeSome(Job& job);

    int rate_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> fresh_;   // not started yet
    std::deque<Job> started_; // begun, waiting to go on
    std::atomic<int> freshWaiting_{0};
    std::vector<SampleData*> running_;
    int busy_ = 0;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

} // namespace sonoquill
