// Looking for an output device again: the waits grow while none is found (a
// server without a sound card), stay quick after a loss, and a device the
// system reports as added is tried at once.
#include "audio/device_retry.h"
#include "audio/watched_output.h"

#include <QStringList>

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace sonoquill;
using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

namespace {
std::vector<long> waits(DeviceRetry& r, int n) {
    std::vector<long> out;
    for (int i = 0; i < n; ++i) out.push_back(long(r.failed().count()));
    return out;
}
} // namespace

TEST(DeviceRetry, DoublesFromTwoSecondsToAMinuteWhileNoDeviceWasFound) {
    DeviceRetry r;
    EXPECT_EQ(waits(r, 8), (std::vector<long>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
}

TEST(DeviceRetry, AfterALossOrAnAddedDeviceTheTriesAreQuickForHalfAMinuteThenBackOff) {
    DeviceRetry r;
    waits(r, 10); // a minute apart by now
    r.found();
    r.lost();
    std::vector<long> expected(15, 2000);
    for (long w : {2000L, 4000L, 8000L, 16000L, 32000L, 60000L}) expected.push_back(w);
    EXPECT_EQ(waits(r, 21), expected);

    r.deviceAdded();
    EXPECT_EQ(waits(r, 16), std::vector<long>(16, 2000));
    EXPECT_EQ(r.failed(), ms(4000));

    // A device found and then refused again starts from the first wait.
    r.found();
    EXPECT_EQ(waits(r, 3), (std::vector<long>{2000, 4000, 8000}));
}

namespace {
// SDL_AUDIODRIVER for the life of a test.
struct AudioDriver {
    std::string before;
    bool had = false;
    explicit AudioDriver(const char* name) {
        if (const char* b = std::getenv("SDL_AUDIODRIVER")) {
            before = b;
            had = true;
        }
        setenv("SDL_AUDIODRIVER", name, 1);
    }
    ~AudioDriver() {
        if (had)
            setenv("SDL_AUDIODRIVER", before.c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
    }
};

// When each try happened, as seen by a poll every few ms.
std::vector<std::chrono::steady_clock::time_point> watchTries(const WatchedOutput& out, int count, ms limit) {
    std::vector<std::chrono::steady_clock::time_point> at;
    const auto end = std::chrono::steady_clock::now() + limit;
    int seen = out.deviceTries();
    while (int(at.size()) < count && std::chrono::steady_clock::now() < end) {
        const int now = out.deviceTries();
        for (; seen < now; ++seen) at.push_back(std::chrono::steady_clock::now());
        std::this_thread::sleep_for(2ms);
    }
    return at;
}
} // namespace

TEST(DeviceRetry, TheOutputWithoutAnyDeviceTriesLessAndLessOftenUntilOneIsAdded) {
    // No driver SDL knows: as on a machine without a sound device.
    AudioDriver none("no-such-driver");
    std::mutex logLock;
    QStringList log;
    DeviceRetry::Timing timing{100ms, 100000ms, 300ms};
    auto out = WatchedOutput::create(
        512, 48000, 2000,
        [&](const QString& l) {
            std::lock_guard lock(logLock);
            log << l;
        },
        timing);
    ASSERT_TRUE(out->firstAnswered());
    EXPECT_FALSE(out->hasDevice());

    // The worker waits at least each scheduled time between two tries:
    // 100 ms after the first open, then 200, 400, 800.
    const auto at = watchTries(*out, 4, 20s);
    ASSERT_EQ(at.size(), 4u);
    const long scheduled[] = {200, 400, 800};
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(std::chrono::duration_cast<ms>(at[i] - at[i - 1]).count(), scheduled[i - 1] - 5) << "gap " << i;

    // The next waits would be 1.6 s, 3.2 s and 6.4 s. A device the system
    // reports as added is tried at once, and quickly after that.
    const auto added = std::chrono::steady_clock::now();
    SDL_Event e{};
    e.type = SDL_AUDIODEVICEADDED;
    e.adevice.which = 0;
    e.adevice.iscapture = 0;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    const auto quick = watchTries(*out, 3, 20s);
    ASSERT_EQ(quick.size(), 3u);
    // Without the event the third would come 11.2 s after the last.
    EXPECT_LT(std::chrono::duration_cast<ms>(quick.back() - added).count(), 5000);
    out.reset();
    std::lock_guard lock(logLock);
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString(); // the tries are quiet
}
