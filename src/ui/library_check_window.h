#pragma once
// The library check window: checks every sample of a library on a worker
// thread, with a progress bar and a cancel button, and then shows the report.
// The user interface (and the composer) keep running meanwhile: the worker
// only opens files and posts its progress back.
#include "banks/library_check.h"
#include "ui/secondary_window.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <atomic>
#include <memory>

class QThread;

namespace sonoquill {

class LibraryCheckWindow : public SecondaryWindow {
    Q_OBJECT
public:
    explicit LibraryCheckWindow(QWidget* parent = nullptr);
    ~LibraryCheckWindow() override;

    // Starts checking `sounds` (a folder of bank folders); a check already
    // running is cancelled first.
    void start(const QString& sounds);
    void cancel();
    bool running() const;
    // The last finished report (empty until one has finished).
    const librarycheck::Report& report() const { return report_; }

    QLabel* LabelLibrary = nullptr;
    QProgressBar* ProgressCheck = nullptr;
    QPushButton* pbCancel = nullptr;
    QPlainTextEdit* TextAreaReport = nullptr;

signals:
    void finished();

private:
    void stopWorker();
    void onProgress(int done, int total);
    void onFinished(const librarycheck::Report& r);

    QThread* worker_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancel_;
    librarycheck::Report report_;
    int generation_ = 0;
};

} // namespace sonoquill
