#pragma once
// The sample library the program starts with. A --library folder that is not
// there is a typing error, not an empty library: a render refuses it, the
// window says so in a message box and opens with the example library.
#include "platform/locations.h"

#include <QString>
#include <optional>

class QObject;

namespace sonoquill {

class Dialogs;
class LogSink;

struct StartLibrary {
    locations::LibraryChoice choice;
    bool missing = false; // --library named a folder that does not exist
    QString named;        // what --library named, when given
};

// `option` is what --library named (none: not given); then as
// locations::chooseLibrary, except that a named folder that does not exist
// gives the example library.
StartLibrary startLibrary(const std::optional<QString>& option, const QString& remembered, const QString& appDir);

// The window's side of a missing folder: one log line now, the message box
// as soon as the event loop runs, over the window shown by then. Nothing
// when the folder was there. `context` (the window) ends a message not yet shown.
void tellMissingLibrary(const StartLibrary& start, QObject* context, Dialogs& dialogs, LogSink& log);

} // namespace sonoquill
