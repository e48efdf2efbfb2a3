#include "platform/platform.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <time.h>

namespace sonoquill {

double SystemClock::microseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

ShellResult ProcessRunner::run(const QString& program, const QStringList& args, int timeoutMs) {
    ShellResult r;
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // One deadline for starting and finishing together: the caller's limit
    // is the longest it waits, however the time is spent.
    QDeadlineTimer deadline(timeoutMs);
    p.start(program, args, QIODevice::ReadOnly);
    if (!p.waitForStarted(int(std::max<qint64>(1, deadline.remainingTime())))) {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(1000);
            r.timedOut = true;
        }
        return r;
    }
    if (!p.waitForFinished(int(std::max<qint64>(1, deadline.remainingTime())))) {
        // A hung command counts as a failure; don't leave it behind.
        p.kill();
        p.waitForFinished(1000);
        r.timedOut = true;
        return r;
    }
    r.output = QString::fromUtf8(p.readAllStandardOutput());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

std::optional<QString> QtDialogs::saveFile(const QString& title, const QString& suggestedName) {
    QString f = QFileDialog::getSaveFileName(nullptr, title, suggestedName);
    if (f.isEmpty()) return std::nullopt;
    return f;
}

void QtDialogs::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(" "), text, QMessageBox::Ok);
    // The title stays blank; a screen reader announces the box by name, then its text.
    box.setAccessibleName("Sonoquill");
    box.exec();
}

std::optional<QString> QtDialogs::chooseFolder(const QString& title) {
    const QString d = QFileDialog::getExistingDirectory(nullptr, title);
    if (d.isEmpty()) return std::nullopt;
    return d;
}

bool QtDialogs::ask(const QString& text, const QString& yes, const QString& no) {
    QMessageBox box(QMessageBox::Question, QString(" "), text);
    QPushButton* y = box.addButton(yes, QMessageBox::AcceptRole);
    box.addButton(no, QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == y;
}

void DesktopUrlOpener::open(const QUrl& url) { QDesktopServices::openUrl(url); }

} // namespace sonoquill
