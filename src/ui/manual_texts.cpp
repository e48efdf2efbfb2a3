/*
 * Holds the quick guide in German and English as tables of UTF-8 string literals and turns each
 * table into a QStringList on first use. Each list is built once into a function-local static, so
 * later calls return the same object. The text functions join those lines with a carriage return
 * for the manual window's text areas.
 */
#include "ui/manual_texts.h"

namespace sonoquill::manual {
namespace {

// Typed exactly as the user reads them: leading spaces indent a line under the
// one above, and quotation marks are typographic („…“ in German, “…” in English).
constexpr const char* kGerman[] = {
    "SONOQUILL – KURZANLEITUNG",
    "",
    "1) Benutzung (User)",
    "• Der Sonoquill arbeitet mit einer festen Ordnerstruktur für Sounds.",
    "• In den Ordnern liegen Beispiel-Sounds.",
    "• Du kannst diese durch eigene kurze Samples ersetzen:",
    "  .mp3, .wav, .aiff usw.",
    "• So baust du dir dein eigenes Sample-Instrument.",
    "• Während einer Session kannst du die Klänge mit Vol-Reglern abmischen.",
    "• Alles andere macht das Programm selbst (Abspielablauf, Kombination, Variation).",
    "",
    "2) Session aufnehmen (Recording)",
    "Für sauberes Recording wird „BlackHole 2ch“ benötigt (virtueller Audiotreiber).",
    "",
    "Installation / Setup:",
    "1. BlackHole 2ch installieren.",
    "2. Systemeinstellungen → Ton → Eingabe → „BlackHole 2ch“ wählen.",
    "3. Für Recording zusätzlich:",
    "   Systemeinstellungen → Ton → Ausgabe → „BlackHole 2ch“ wählen.",
    "4. Sonoquill starten → START → REC drücken.",
    "",
    "Hinweis:",
    "Wenn BlackHole als Ausgabe aktiv ist, hörst du evtl. nichts über die Lautsprecher.",
    "(Später kann man dafür ein Multi-Output-Device in „Audio-MIDI-Setup“ nutzen.)",
};

// The English table has one line fewer than the German one. The two do not pair up index for
// index, so no code may match lines across languages by position.
constexpr const char* kEnglish[] = {
    "SONOQUILL – QUICK GUIDE",
    "",
    "1) User workflow",
    "• Sonoquill uses a fixed folder structure for sound files.",
    "• The folders contain example sounds.",
    "• Replace them with your own short samples:",
    "  .mp3, .wav, .aiff, etc.",
    "• This turns the program into your own sample instrument.",
    "• Everything else is handled automatically (playback flow, combinations, variation).",
    "",
    "2) Recording your session",
    "For clean recording you need “BlackHole 2ch” (virtual audio driver).",
    "",
    "Install / Setup:",
    "1. Install BlackHole 2ch.",
    "2. System Settings → Sound → Input → select “BlackHole 2ch”.",
    "3. For recording also:",
    "   System Settings → Sound → Output → select “BlackHole 2ch”.",
    "4. Start Sonoquill → START → press REC.",
    "",
    "Note:",
    "If BlackHole is set as Output, you may not hear audio on your speakers.",
    "(You can use a Multi-Output Device later in “Audio MIDI Setup”.)",
};

// The array reference lets the compiler deduce N, so reserve() sizes the list exactly. fromUtf8 is
// needed because the literals hold non-ASCII characters such as bullets, arrows and dashes. Empty
// literals become empty lines.
template <size_t N> QStringList toList(const char* const (&lines)[N]) {
    QStringList out;
    out.reserve(int(N));
    for (const char* l : lines) out << QString::fromUtf8(l);
    return out;
}

} // namespace

const QStringList& germanLines() {
    // A function-local static is initialised once, even under concurrent first calls, and the
    // returned reference stays valid for the program's life.
    static const QStringList lines = toList(kGerman);
    return lines;
}

const QStringList& englishLines() {
    static const QStringList lines = toList(kEnglish);
    return lines;
}

// There is one separator between each pair of lines and none after the last. For example, {"a",
// "", "b"} gives "a\r\rb".
QString germanText() { return germanLines().join(QChar('\r')); }
QString englishText() { return englishLines().join(QChar('\r')); }

} // namespace sonoquill::manual
