#pragma once
// A render of the example library in the build folder: the options every
// render test starts from (quiet, the build's pictures and built-in sounds).
#include "app/render.h"

#include <QString>
#include <cstdint>

namespace sonoquill::test {

inline RenderOptions exampleRender(int64_t ms, uint64_t seed, const QString& output) {
    RenderOptions o;
    o.output = output;
    o.durationMs = ms;
    o.seed = seed;
    o.libraryBase = QStringLiteral(SONOQUILL_BUILD_DIR);
    o.resources = QStringLiteral(SONOQUILL_BUILD_DIR) + "/resources";
    o.progress = false;
    return o;
}

} // namespace sonoquill::test
