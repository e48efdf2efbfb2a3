#include "remote/midi_inbox.h"

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sonoquill::remote {

static_assert((MidiByteRing::kCapacity & (MidiByteRing::kCapacity - 1)) == 0, "the ring's size is a power of two");
static_assert(MidiByteRing::kLargest <= 0xFFFF, "a length fits in two bytes");

void MidiByteRing::put(size_t at, const uint8_t* data, size_t size) noexcept {
    const size_t i = at & (kCapacity - 1);
    const size_t first = std::min(size, kCapacity - i);
    std::memcpy(bytes_.data() + i, data, first);
    std::memcpy(bytes_.data(), data + first, size - first);
}

void MidiByteRing::get(size_t at, uint8_t* data, size_t size) const noexcept {
    const size_t i = at & (kCapacity - 1);
    const size_t first = std::min(size, kCapacity - i);
    std::memcpy(data, bytes_.data() + i, first);
    std::memcpy(data + first, bytes_.data(), size - first);
}

bool MidiByteRing::push(const uint8_t* data, size_t size) noexcept {
    if (size == 0 || size > kLargest) return false;
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    if (kCapacity - (tail - head) < size + 2) return false;
    const uint8_t length[2] = {uint8_t(size & 0xFF), uint8_t(size >> 8)};
    put(tail, length, 2);
    put(tail + 2, data, size);
    tail_.store(tail + 2 + size, std::memory_order_release);
    return true;
}

bool MidiByteRing::pop(std::vector<uint8_t>& out) {
    const size_t head = head_.load(std::memory_order_relaxed);
    const size_t tail = tail_.load(std::memory_order_acquire);
    if (head == tail) return false;
    uint8_t length[2];
    get(head, length, 2);
    out.resize(size_t(length[0]) | size_t(length[1]) << 8);
    get(head + 2, out.data(), out.size());
    head_.store(head + 2 + out.size(), std::memory_order_release);
    return true;
}

bool MidiByteRing::empty() const noexcept {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
}

void MidiInbox::Channel::post(const uint8_t* data, size_t size) noexcept {
    posted.fetch_add(1, std::memory_order_relaxed);
    if (!ring.push(data, size)) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (inbox) inbox->wake();
}

MidiInbox::MidiInbox(Handler handler) : handler_(std::move(handler)) {
    eventFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    worker_ = std::thread([this] { run(); });
}

MidiInbox::~MidiInbox() {
    stopping_.store(true);
    const uint64_t one = 1;
    if (eventFd_ >= 0 && ::write(eventFd_, &one, sizeof one) < 0) {} // the worker also looks every 100 ms
    worker_.join();
    if (eventFd_ >= 0) ::close(eventFd_);
}

std::shared_ptr<MidiInbox::Channel> MidiInbox::open(const QString& port) {
    auto c = std::make_shared<Channel>();
    c->port = port;
    c->inbox = this;
    std::lock_guard lock(channelsMutex_);
    channels_.push_back(c);
    return c;
}

void MidiInbox::close(const std::shared_ptr<Channel>& channel) {
    std::lock_guard lock(channelsMutex_);
    if (std::erase(channels_, channel)) droppedByClosed_ += channel->dropped.load();
}

int64_t MidiInbox::dropped() const {
    std::lock_guard lock(channelsMutex_);
    int64_t n = droppedByClosed_;
    for (const auto& c : channels_) n += c->dropped.load(std::memory_order_relaxed);
    return n;
}

void MidiInbox::wake() noexcept {
    // One write per batch: the worker clears the flag before it drains, so a
    // delivery either sees the flag cleared (and writes) or is drained.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (wakePending_.exchange(true)) return;
    const uint64_t one = 1;
    if (::write(eventFd_, &one, sizeof one) < 0) {} // non-blocking; a full counter still wakes the worker
}

void MidiInbox::run() {
    while (!stopping_.load()) {
        pollfd p{eventFd_, POLLIN, 0};
        ::poll(&p, 1, 100);
        uint64_t count = 0;
        if (::read(eventFd_, &count, sizeof count) < 0) {} // nothing there: woken by the timeout
        wakePending_.store(false);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        while (drainOnce() && !stopping_.load()) {}
    }
}

bool MidiInbox::drainOnce() {
    // A copy of the list, so the UI thread can open and close channels
    // while deliveries are handled; a closed channel lives on in the copy.
    std::vector<std::shared_ptr<Channel>> channels;
    {
        std::lock_guard lock(channelsMutex_);
        channels = channels_;
    }
    // At most a ring's worth per channel and pass, so one busy controller
    // does not keep the others waiting.
    bool more = false;
    for (const auto& c : channels) {
        for (int n = 0; n < int(MidiByteRing::kCapacity / 3) && c->ring.pop(delivery_); ++n)
            handler_(c->port, c->parser, delivery_.data(), delivery_.size());
        more = more || !c->ring.empty();
    }
    return more;
}

} // namespace sonoquill::remote
