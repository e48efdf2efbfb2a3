#pragma once
// Checks a sample library the way the composer will meet it: every entry of
// every bank folder is opened once and read to its end. Runs on any thread
// (it touches no widget); the check window runs it on a worker, the command
// line `--check-library` directly.
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace sonoquill::librarycheck {

// One entry of a bank folder and what was found in it.
struct FileResult {
    QString name;
    QString problem;    // empty: a playable sample
    double seconds = 0; // length of a playable sample
};

struct BankResult {
    QString folder;       // "BankAtmo" …
    bool missing = false; // no such folder
    std::vector<FileResult> files;
    int playable() const;
    double seconds() const; // total length of the playable samples
    int failed() const;
};

struct Report {
    QString sounds; // the folder that was checked
    std::array<BankResult, 6> banks;
    bool cancelled = false;
    // Every bank has a playable sample and no entry failed.
    bool ok() const;
    // The report in plain words, one line per bank and per problem.
    QString text() const;
};

// What one entry of a bank folder is; empty when it plays.
FileResult checkFile(const QFileInfo& entry);

// The entries the composer lists for each bank (visible, not descended into).
std::array<QFileInfoList, 6> listBanks(const QString& sounds);

// Checks the whole library. `progress(done, total)` is called before the
// first and after every file; the check stops early (cancelled) once `cancel`
// is set.
Report check(const QString& sounds, const std::function<void(int, int)>& progress = {},
             const std::atomic<bool>* cancel = nullptr);

} // namespace sonoquill::librarycheck
