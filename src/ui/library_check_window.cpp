/*
 * Runs a library check on a worker thread and shows its progress and report in a small window.
 * start() clears the last report, joins any earlier worker and launches a new one. The worker
 * calls librarycheck::check with a shared cancel flag and posts its progress and final report back
 * to the window's thread as queued calls. Each posted call carries the generation it was started
 * under and is dropped unless that generation is still current. onFinished() joins and deletes the
 * worker, keeps the report and emits finished(); stopWorker() does the same join without a report.
 */
#include "ui/library_check_window.h"

#include "platform/translated.h"

#include <QDir>
#include <QHBoxLayout>
#include <QThread>
#include <QVBoxLayout>

namespace sonoquill {

LibraryCheckWindow::LibraryCheckWindow(QWidget* parent)
    : SecondaryWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("LibraryCheckWindow");
    translated::set(this, "windowTitle", QT_TRANSLATE_NOOP("Sonoquill", "Bibliothek prüfen"));
    resize(520, 420);
    setBackground(QColor("#2E4254"));

    LabelLibrary = new QLabel(this);
    LabelLibrary->setObjectName("LabelLibrary");
    LabelLibrary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ProgressCheck = new QProgressBar(this);
    ProgressCheck->setObjectName("ProgressCheck");
    pbCancel = new QPushButton(this);
    translated::set(pbCancel, "text", QT_TRANSLATE_NOOP("Sonoquill", "Abbrechen"));
    pbCancel->setObjectName("pbCancel");
    TextAreaReport = new QPlainTextEdit(this);
    TextAreaReport->setObjectName("TextAreaReport");
    TextAreaReport->setReadOnly(true);
    TextAreaReport->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* row = new QHBoxLayout;
    row->addWidget(ProgressCheck, 1);
    row->addWidget(pbCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelLibrary);
    layout->addLayout(row);
    layout->addWidget(TextAreaReport, 1);

    connect(pbCancel, &QPushButton::clicked, this, [this] { cancel(); });
    centreOnMainScreen();
}

// The join keeps the worker from running past the window's life. Queued calls still pending for
// this object are dropped by Qt once it is destroyed.
LibraryCheckWindow::~LibraryCheckWindow() { stopWorker(); }

bool LibraryCheckWindow::running() const { return worker_ != nullptr; }

// The wait lasts until check() returns. Only then can the thread object be deleted.
void LibraryCheckWindow::stopWorker() {
    if (!worker_) return;
    cancel_->store(true);
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
}

void LibraryCheckWindow::start(const QString& sounds) {
    stopWorker();
    report_ = librarycheck::Report{};
    LabelLibrary->setText(QDir::toNativeSeparators(sounds));
    translated::set(TextAreaReport, "plainText", QT_TRANSLATE_NOOP("Sonoquill", "Prüfe …"));
    // A range of 0 to 0 shows a busy bar until the first progress call sets a real range.
    ProgressCheck->setRange(0, 0);
    pbCancel->setEnabled(true);

    // The worker owns copies of what it needs; what it reports comes back
    // through the event loop, and nothing arrives once this window is gone.
    // A generation number keeps a late message of an earlier check away.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancel_ = cancel;
    // The earlier worker is already joined, but its queued messages may still be waiting. The new
    // number makes them fail the gen check.
    const int gen = ++generation_;
    worker_ = QThread::create([this, sounds, cancel, gen] {
        const auto progress = [this, gen](int done, int total) {
            QMetaObject::invokeMethod(
                this,
                [this, gen, done, total] {
                    if (gen == generation_) onProgress(done, total);
                },
                Qt::QueuedConnection);
        };
        librarycheck::Report r = librarycheck::check(sounds, progress, cancel.get());
        QMetaObject::invokeMethod(
            this,
            [this, gen, r] {
                if (gen == generation_) onFinished(r);
            },
            Qt::QueuedConnection);
    });
    worker_->start(QThread::LowPriority);
}

void LibraryCheckWindow::cancel() {
    if (cancel_) cancel_->store(true);
}

void LibraryCheckWindow::onProgress(int done, int total) {
    // With total 0, the range becomes 0..1 and the value 1, so the bar is full rather than busy.
    // For example, done 3 of total 10 gives a bar at 30%.
    ProgressCheck->setRange(0, std::max(total, 1));
    ProgressCheck->setValue(total == 0 ? 1 : done);
}

void LibraryCheckWindow::onFinished(const librarycheck::Report& r) {
    // This call is the worker's last step, so wait() returns as soon as its function ends.
    if (worker_) {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
    report_ = r;
    TextAreaReport->setPlainText(r.text());
    pbCancel->setEnabled(false);
    // A cancelled check leaves the bar where it stopped.
    if (!r.cancelled) ProgressCheck->setValue(ProgressCheck->maximum());
    emit finished();
}

} // namespace sonoquill
