#include "platform/log.h"

#include <cstdio>

namespace sonoquill {

void SystemLog::line(const QString& text) {
    // stderr, one line per call, flushed at once so a crash loses nothing.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace sonoquill
