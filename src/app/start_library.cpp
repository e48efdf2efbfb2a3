/*
 * Picks the library the program opens with and reports a --library folder that is not there.
 * startLibrary either hands the choice to locations::chooseLibrary or, for a named path that is
 * not a folder, falls back to the installed example library and marks the result missing.
 * tellMissingLibrary then reads that flag to log and show the message.
 */
#include "app/start_library.h"

#include "platform/log.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace sonoquill {

StartLibrary startLibrary(const std::optional<QString>& option, const QString& remembered, const QString& appDir) {
    StartLibrary out;
    // isDir() is false both for a path that does not exist and for a plain file, so naming a file
    // also counts as missing.
    if (option && !QFileInfo(*option).isDir()) {
        out.missing = true;
        out.named = *option;
        out.choice = {locations::exampleLibrary(appDir), locations::LibrarySource::Installed};
        return out;
    }
    out.named = option.value_or(QString());
    out.choice = locations::chooseLibrary(out.named, remembered, appDir);
    return out;
}

void tellMissingLibrary(const StartLibrary& start, QObject* context, Dialogs& dialogs, LogSink& log) {
    if (!start.missing) return;
    log.line("Library folder " + start.named + " does not exist; playing the example library");
    // The name is copied into the lambda because `start` may be gone when the event loop runs;
    // `dialogs` is held by reference and must outlive `context`.
    QTimer::singleShot(0, context, [&dialogs, named = start.named] {
        dialogs.message(QCoreApplication::translate("Sonoquill", "Der Bibliotheksordner „%1“ existiert nicht. "
                                                                 "Die Beispielbibliothek wird verwendet.")
                            .arg(named));
    });
}

} // namespace sonoquill
