#pragma once
// Texts shown in the program's language. German is the source language: a
// text is written in German where it is shown, marked for Qt Linguist (with
// QCoreApplication::translate or QT_TRANSLATE_NOOP, context "Sonoquill") and
// looked up in the catalogue of the chosen language.
//
// A text set through set() remembers its German source (and the values of
// its %1, %2 …), so that retranslate() can show it again in another language
// without a restart. A text the program has changed since is left alone.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

class QObject;

namespace sonoquill::translated {

// The one translation context of the program's own texts.
inline constexpr const char* kContext = "Sonoquill";

// The translation of a source text marked elsewhere (a table row, a constant).
inline QString text(const char* source) { return QCoreApplication::translate(kContext, source); }

// Sets the property (for example "text", "title", "windowTitle", "toolTip",
// "accessibleName", "plainText"; "itemText0" is a combo box's first row) to
// the translation of `source` with `args` filled in for %1, %2 …
void set(QObject* o, const char* property, const char* source, const QStringList& args = {});

// Sets again every text set through set() on `root` and every object below
// it, unless it has been changed since.
void retranslate(QObject* root);

} // namespace sonoquill::translated
