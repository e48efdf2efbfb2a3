#pragma once
// OSC from a test's side: packets built with liblo, and a UDP client on
// 127.0.0.1 that sends them and takes apart what comes back.
#include <QString>
#include <functional>
#include <lo/lo.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonoquill::test {

std::string oscSerialise(const char* path, lo_message m); // frees m
std::string oscMessage(const char* path);
std::string oscMessageF(const char* path, float f);
std::string oscMessageI(const char* path, int i);
// "#bundle", a zero time tag and the elements, each prefixed by its size.
std::string oscBundle(const std::vector<std::string>& elements);

// Runs the event loop until `done` holds or `ms` pass (bounded; no assertion on the time).
bool waitFor(const std::function<bool()>& done, int ms = 5000);

using OscReceived = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A UDP socket bound to 127.0.0.1 (a free port).
class OscClient {
public:
    OscClient();
    ~OscClient();
    OscClient(const OscClient&) = delete;
    OscClient& operator=(const OscClient&) = delete;
    void send(int port, const std::string& data, uint32_t host = 0x7f000001) const;
    // Every message received within ms (bundles taken apart; arguments as
    // text), with the event loop running meanwhile.
    OscReceived receive(int ms) const;
    // Receives until `until` holds for what came so far or ms pass.
    OscReceived receiveUntil(const std::function<bool(const OscReceived&)>& until, int ms) const;
    static void unpack(const char* d, size_t n, OscReceived& out);

private:
    int fd_ = -1;
};

// The last arguments a list of received messages gave an address.
std::optional<std::vector<std::string>> lastOf(const OscReceived& ms, const std::string& path);

// A free UDP port on 127.0.0.1 (free when asked).
int freeUdpPort();

} // namespace sonoquill::test
