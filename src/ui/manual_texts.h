#pragma once
// The bilingual manual shown in the manual window. Each text is a table of
// lines; the text areas get them joined by a carriage return (character 13),
// with no line break after the last line.
#include <QString>
#include <QStringList>

namespace sonoquill::manual {

const QStringList& germanLines();  // 24 lines
const QStringList& englishLines(); // 23 lines (no counterpart of the mixing line)

// The lines joined by "\r", no final line break.
QString germanText();
QString englishText();

} // namespace sonoquill::manual
