#include "audio/quiet_alsa.h"

#include <dlfcn.h>

namespace sonoquill {

namespace {

// ALSA's error handler: file, line, function, error number, printf format.
extern "C" void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetHandler = int (*)(Handler);

} // namespace

bool quietAlsaErrors() {
    // SDL loads ALSA at run time; so do we, so the program does not depend on
    // it. The library stays loaded: the sound device finds the same copy,
    // with the handler already set.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return false;
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (!set) return false;
    return set(&ignoreAlsaError) == 0;
}

} // namespace sonoquill
