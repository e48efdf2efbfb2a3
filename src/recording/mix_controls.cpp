// The File menu's ways to keep the mix without a loop-back device: the direct
// capture ("Mitschnitt starten"/"Mitschnitt beenden"), the last minutes
// ("Letzte Minuten sichern") and the folder both write to.
#include "engine/main_window.h"

#include "platform/sleep_inhibitor.h"
#include "platform/translated.h"
#include "recording/mac_system_recorder.h"
#include "recording/mix_capture.h"
#include "recording/mix_controls.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

namespace sonoquill {

namespace {
// QT_TRANSLATE_NOOP leaves the source text in place and only marks it for translation.
// translated::set translates it when applied.
const char* kStartText = QT_TRANSLATE_NOOP("Sonoquill", "Mitschnitt starten");
const char* kStopText = QT_TRANSLATE_NOOP("Sonoquill", "Mitschnitt beenden");

// Cuts the value to whole seconds with no upper limit on hours. For example, 3725.9 gives
// "01:02:05", and 100 hours gives "100:00:00".
QString clockText(double seconds) {
    const auto s = int64_t(seconds);
    return QString("%1:%2:%3")
        .arg(s / 3600, 2, 10, QChar('0'))
        .arg((s % 3600) / 60, 2, 10, QChar('0'))
        .arg(s % 60, 2, 10, QChar('0'));
}
} // namespace

// The object names are what MixCaptureItem() and the other lookups use with findChild, so they
// must not change.
void main::buildMixCaptureItems(QMenu* file) {
    file->addSeparator();
    QAction* capture = file->addAction(QString());
    translated::set(capture, "text", kStartText);
    capture->setObjectName("MixCaptureItem");
    capture->setShortcut(QKeySequence("Ctrl+R"));
    QAction* last = file->addAction(QString());
    translated::set(last, "text", QT_TRANSLATE_NOOP("Sonoquill", "Letzte Minuten sichern"));
    last->setObjectName("SaveLastMinutesItem");
    last->setShortcut(QKeySequence("Ctrl+Shift+R"));
    QAction* folder = file->addAction(QString());
    translated::set(folder, "text", QT_TRANSLATE_NOOP("Sonoquill", "Aufnahmeordner öffnen"));
    folder->setObjectName("OpenRecordingsFolderItem");
    // With NoRole, Qt does not move these items into the application menu on the strength of their
    // text.
    for (QAction* a : {capture, last, folder}) a->setMenuRole(QAction::NoRole);
    connect(capture, &QAction::triggered, this, [this] { MixCapture_Action(); });
    connect(last, &QAction::triggered, this, [this] { SaveLastMinutes_Action(); });
    connect(folder, &QAction::triggered, this, [this] { OpenRecordingsFolder_Action(); });

    MixCapture* mix = platform_.mixCapture;
    // Without a capture object, both capture items stay disabled for good. The folder item works
    // without one.
    capture->setEnabled(mix != nullptr);
    last->setEnabled(mix && mix->canSaveLastMinutes());
    mixUi_ = std::make_unique<MixCaptureUi>(platform_.scheduler);
    // The clock is created off and ticks every 500 ms once switched on. It drives both the
    // running-capture hint and the wait for the first sound.
    mixUi_->clock.setHandler([this](Timer&) { mixCaptureTick(); });
    // Watch for the first sound (the item waits for it) unless it cannot come.
    if (mix && mix->historyEnabled() && !last->isEnabled()) mixUi_->clock.on();
}

// Each lookup returns null when there is no menu bar or the item was never built, so callers must
// check.
QAction* main::MixCaptureItem() { return MainMenuBar ? MainMenuBar->findChild<QAction*>("MixCaptureItem") : nullptr; }
QAction* main::SaveLastMinutesItem() {
    return MainMenuBar ? MainMenuBar->findChild<QAction*>("SaveLastMinutesItem") : nullptr;
}
QAction* main::OpenRecordingsFolderItem() {
    return MainMenuBar ? MainMenuBar->findChild<QAction*>("OpenRecordingsFolderItem") : nullptr;
}

// The same item toggles the capture. When start fails, a dialog shows the reason and the item
// keeps its start text.
void main::MixCapture_Action() {
    MixCapture* mix = platform_.mixCapture;
    if (!mix) return;
    if (mix->running()) {
        finishMixCapture();
        return;
    }
    QString why;
    if (!mix->start(&why)) {
        platform_.dialogs.message(
            QCoreApplication::translate("Sonoquill", "Mitschnitt konnte nicht gestartet werden: %1").arg(why));
        return;
    }
    if (QAction* a = MixCaptureItem()) translated::set(a, "text", kStopText);
    // Like a record-button recording, a capture keeps the computer awake.
    if (platform_.keepAwake) platform_.keepAwake->begin(QString("Sonoquill is capturing what it plays"));
    mixUi_->clock.on();
    // Ticking once at once shows the hint with 00:00:00 instead of after the first 500 ms.
    mixCaptureTick();
}

// Guards mixCaptureEnded(), which calls stop() and dereferences the capture without checking
// either.
void main::finishMixCapture() {
    MixCapture* mix = platform_.mixCapture;
    if (!mix || !mix->running()) return;
    mixCaptureEnded(QString());
}

// An empty failure means the user ended the capture. The file name is read after stop(), and the
// dialog is shown only for a failure.
void main::mixCaptureEnded(const QString& failure) {
    MixCapture* mix = platform_.mixCapture;
    mix->stop();
    if (platform_.keepAwake) platform_.keepAwake->end();
    const QString name = QFileInfo(mix->file()).fileName();
    if (QAction* a = MixCaptureItem()) translated::set(a, "text", kStartText);
    // A running record-button recording keeps its own hint, so the saved-file hint is skipped.
    if (!(recorder && recorder->IsRecording()))
        translated::set(LabelHinweis, "text", QT_TRANSLATE_NOOP("Sonoquill", "Mitschnitt gespeichert: %1"), {name});
    if (!failure.isEmpty())
        platform_.dialogs.message(
            QCoreApplication::translate("Sonoquill", "Der Mitschnitt wurde beendet: %1. Alles bis dahin ist in %2 "
                                                     "gespeichert.")
                .arg(failure, name));
    QAction* last = SaveLastMinutesItem();
    // The clock keeps running only while history is on and the last-minutes item still waits for
    // the first sound.
    if (!(mix->historyEnabled() && last && !last->isEnabled())) mixUi_->clock.off();
}

void main::mixCaptureTick() {
    MixCapture* mix = platform_.mixCapture;
    if (!mix) return;
    // Enables the last-minutes item once the tap has heard something. It is never disabled again
    // here.
    if (QAction* last = SaveLastMinutesItem(); last && !last->isEnabled() && mix->canSaveLastMinutes())
        last->setEnabled(true);
    if (mix->running()) {
        QString why;
        // mixCaptureEnded() stops the capture, and failed() is false once stopped, so a failure is
        // handled only once.
        if (mix->failed(&why)) {
            mixCaptureEnded(why.isEmpty() ? QCoreApplication::translate("Sonoquill", "Schreibfehler") : why);
            return;
        }
        // The record button's own hint texts ("Aufnahme ist gestartet:" with its
        // file) keep the line while it records; the menu item still says
        // the capture runs.
        if (recorder && recorder->IsRecording()) return;
        translated::set(LabelHinweis, "text", QT_TRANSLATE_NOOP("Sonoquill", "Mitschnitt läuft %1 – %2"),
                        {clockText(mix->seconds()), QFileInfo(mix->file()).fileName()});
        return;
    }
    QAction* last = SaveLastMinutesItem();
    // Once nothing is running and there is no waiting item left to enable, the clock is switched
    // off.
    if (!last || last->isEnabled()) mixUi_->clock.off();
}

void main::SaveLastMinutes_Action() {
    MixCapture* mix = platform_.mixCapture;
    if (!mix || !mix->canSaveLastMinutes()) return;
    // The worker reports here, on the UI thread, through the event loop.
    // The window outlives the worker (its destructor waits for the save).
    main* self = this;
    // The callback runs on the save worker. invokeMethod with a queued connection moves the work
    // to the window's thread, and r is copied because the reference points into the worker.
    auto done = [self](const MixCapture::SaveResult& r) {
        QMetaObject::invokeMethod(
            self,
            [self, r] {
                const QString name = QFileInfo(r.file).fileName();
                if (r.ok) {
                    self->platform_.log.line("Capture: saved the last minutes to " + QDir::toNativeSeparators(r.file) +
                                             ", " + QString::number(r.frames) + " frames, loudness " +
                                             loudnessText(r.loudness));
                    translated::set(self->LabelHinweis, "text", QT_TRANSLATE_NOOP("Sonoquill", "Gesichert: %1"),
                                    {name});
                } else {
                    self->platform_.dialogs.message(
                        QCoreApplication::translate("Sonoquill",
                                                    "Die letzten Minuten konnten nicht gesichert werden: %1")
                            .arg(r.error));
                }
            },
            Qt::QueuedConnection);
    };
    QString why;
    // On a false return no worker was started, so `done` will never run and the error is shown
    // here instead.
    if (!mix->saveLastMinutes(done, &why)) {
        platform_.dialogs.message(
            QCoreApplication::translate("Sonoquill", "Die letzten Minuten konnten nicht gesichert werden: %1")
                .arg(why));
        return;
    }
    translated::set(LabelHinweis, "text", QT_TRANSLATE_NOOP("Sonoquill", "Die letzten Minuten werden gesichert …"));
}

// The folder is created on demand even without a capture object, using the same documents setting
// so it is the folder captures write to.
void main::OpenRecordingsFolder_Action() {
    QString why;
    const QString folder =
        makeRecordingsFolder(platform_.mixCapture ? platform_.mixCapture->documents() : QString(), &why);
    if (folder.isEmpty()) {
        platform_.dialogs.message(why);
        return;
    }
    platform_.urls.open(QUrl::fromLocalFile(folder));
}

} // namespace sonoquill
