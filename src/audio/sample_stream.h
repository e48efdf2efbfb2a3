#pragma once
// Long samples stream from disk. A file that would take more than a share of
// the decoded-sample budget keeps only its head decoded (SampleData's stream
// head); each play of it gets a window (SampleData::makeWindow) whose ring a
// reader fills block by block ahead of the voice, decoding the file from its
// start (so the frames are exactly those a whole decode would give) and
// skipping the head it already has. A looping voice wraps into the head,
// which is always there, while the reader starts the next pass.
//
// Device players run the reader on a thread of its own that sleeps while no
// window is open; offline players call fillAll() before each buffer, so a
// render never depends on how fast a thread happened to be.
//
// Threads (legend: docs/architecture.md): open() and the destructor belong to the UI thread; fillAll() to
// the thread that renders (offline players only).
#include "audio/sample_data.h"

#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sonoquill {

class StreamReader {
public:
    // Every how many bytes of budget one streamed sample may take: a file
    // decoding to more than budget / kBudgetShare streams.
    static constexpr int kBudgetShare = 16;

    StreamReader(int outputRate, bool threaded);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Whether a file of `frames` frames (at the output rate) should stream under `budgetBytes`.
    static bool shouldStream(int64_t frames, int64_t budgetBytes);
    // Ring blocks a window needs when its file's rate is `sourceRate`: room for
    // what one read of the decoder can produce, and a few blocks of lead.
    static int ringBlocksFor(int sourceRate, int outputRate);

    // UI thread: a window for one play of `head`'s file at `path`. The reader
    // fills it until the window is abandoned (the voice reading it has ended).
    SampleDataPtr open(const QString& path, const SampleDataPtr& head, bool looping);
    // Offline players, before each buffer: fills every open window as far as
    // its ring allows, on this thread.
    void fillAll();

    class Fill;

private:
    void run();
    // Drops abandoned windows; mutex_ held.
    void dropAbandoned();

    int rate_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Fill>> fills_;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace sonoquill
