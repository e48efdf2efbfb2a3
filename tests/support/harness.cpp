/*
 * Provides the test harness. FakeAudio accepts any readable, non-empty file as a sound without
 * reading it. writeFakeLibrary lays out a Sounds folder of placeholder files. Harness wires its
 * fakes into a Platform and builds the main window on demand, using a caller's player or scheduler
 * when one is given.
 */
#include "support/harness.h"

#include <QFile>
#include <QFileInfo>

namespace sonoquill::test {

SoundPtr FakeAudio::open(const QString& path) {
    opened << path;
    const QFileInfo f(path);
    // A refused path is still recorded in opened, so opened lists every attempt.
    if (!f.isFile() || f.size() == 0 || !f.isReadable()) {
        refused << path;
        return nullptr;
    }
    auto s = std::make_shared<FakeSound>(f.fileName());
    sounds.push_back(s);
    return s;
}

std::shared_ptr<FakeSound> FakeAudio::byName(const QString& fileName) const {
    // The search runs newest first, so a name opened twice yields its latest sound.
    for (auto it = sounds.rbegin(); it != sounds.rend(); ++it)
        if ((*it)->name() == fileName) return *it;
    return nullptr;
}

void writeFakeLibrary(const QString& base, const std::vector<std::pair<QString, QStringList>>& banks) {
    for (const auto& [bank, files] : banks) {
        QDir().mkpath(base + "/Sounds/" + bank);
        for (const QString& f : files) {
            QFile out(base + "/Sounds/" + bank + "/" + f);
            out.open(QIODevice::WriteOnly);
            // The contents are not a real WAV file; they only need to pass FakeAudio's size check.
            out.write("RIFF-not-really");
        }
    }
}

static Paths testPaths(const QString& base) { return Paths{QStringLiteral(SONOQUILL_BUILD_DIR) + "/resources", base}; }

Harness::Harness(QString libraryBase, SoundOpener* player, Scheduler* timers)
    : platform{timers ? *timers : static_cast<Scheduler&>(scheduler),
               random,
               clock,
               shell,
               dialogs,
               urls,
               log,
               player ? *player : static_cast<SoundOpener&>(audio),
               testPaths(libraryBase.isEmpty() ? tmp.path() : libraryBase),
               nullptr} {}

// The window is destroyed before any member of the harness, so it never outlives the fakes it was
// built on.
Harness::~Harness() { window.reset(); }

main& Harness::create() {
    // Only the first call builds the window; later calls return the same one.
    if (!window) window = std::make_unique<main>(platform);
    return *window;
}

main& Harness::open() {
    create().open();
    return *window;
}

QPoint windowPos(main& w, QWidget* c) { return c->mapTo(w.surface(), QPoint(0, 0)); }

void placeCursor(main& w, int left, int top) { w.cRed->move(left, top); }

} // namespace sonoquill::test
