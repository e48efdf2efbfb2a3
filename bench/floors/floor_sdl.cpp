// CPU floor for the sound side: a bare SDL2 program that loops one stereo
// sample on the default output with the same device request as the program
// (float32 stereo, the device's rate, 256-frame buffers). Nothing else runs.
//   floor_sdl FILE SECONDS [--pause-after S]
// With --pause-after the device is paused after S seconds (SDL_PauseAudioDevice)
// for the rest of the run, to see what a paused device costs the sound server.
#include <SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Loop {
    std::vector<float> frames; // interleaved stereo
    size_t pos = 0;
};

void callback(void* user, Uint8* stream, int len) {
    auto* loop = static_cast<Loop*>(user);
    auto* out = reinterpret_cast<float*>(stream);
    const size_t n = size_t(len) / sizeof(float);
    for (size_t i = 0; i < n; ++i) {
        out[i] = loop->frames[loop->pos];
        if (++loop->pos == loop->frames.size()) loop->pos = 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE SECONDS [--pause-after S]\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    double pauseAfter = -1;
    if (argc >= 5 && std::strcmp(argv[3], "--pause-after") == 0) pauseAfter = std::atof(argv[4]);

    SF_INFO info{};
    SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
    if (!f || info.channels <= 0) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<float> raw(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(f, raw.data(), info.frames);
    sf_close(f);
    Loop loop;
    loop.frames.resize(size_t(std::max<sf_count_t>(got, 1)) * 2);
    for (sf_count_t i = 0; i < got; ++i) {
        loop.frames[size_t(2 * i)] = raw[size_t(i * info.channels)];
        loop.frames[size_t(2 * i + 1)] = raw[size_t(i * info.channels + (info.channels > 1 ? 1 : 0))];
    }

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 1;
    int rate = 48000;
    SDL_AudioSpec dev{};
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &dev, 0) == 0 && dev.freq > 0) rate = dev.freq;
    SDL_free(name);
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 256;
    want.callback = callback;
    want.userdata = &loop;
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id == 0) {
        std::fprintf(stderr, "no device: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudioDevice(id, 0);
    if (pauseAfter >= 0) {
        SDL_Delay(Uint32(pauseAfter * 1000));
        SDL_PauseAudioDevice(id, 1);
        SDL_Delay(Uint32(std::max(0.0, seconds - pauseAfter) * 1000));
    } else {
        SDL_Delay(Uint32(seconds * 1000));
    }
    SDL_CloseAudioDevice(id);
    SDL_Quit();
    return 0;
}
