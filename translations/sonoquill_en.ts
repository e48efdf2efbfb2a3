<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>Sonoquill</name>
    <message>
        <source>Bibliothek wählen</source>
        <translation>Choose Library</translation>
    </message>
    <message>
        <source>In „%1“ gibt es keinen der sechs Bank-Ordner (%2). Die sechs leeren Bank-Ordner dort anlegen?</source>
        <translation>“%1” holds none of the six bank folders (%2). Create the six empty bank folders there?</translation>
    </message>
    <message>
        <source>Anlegen</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Die Bank-Ordner konnten in „%1“ nicht angelegt werden.</source>
        <translation>The bank folders could not be created in “%1”.</translation>
    </message>
    <message>
        <source>Hilfe</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Anleitung</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>Der Bibliotheksordner „%1“ existiert nicht. Die Beispielbibliothek wird verwendet.</source>
        <translation>The library folder “%1” does not exist. The example library is used instead.</translation>
    </message>
    <message>
        <source>Bibliothek wählen…</source>
        <translation>Choose Library…</translation>
    </message>
    <message>
        <source>Beispielbibliothek</source>
        <translation>Example Library</translation>
    </message>
    <message>
        <source>Bibliothek prüfen</source>
        <translation>Check Library</translation>
    </message>
    <message>
        <source>Die Bibliothek lässt sich nur wechseln, wenn der Composer steht.</source>
        <translation>The library can only be changed while the composer is stopped.</translation>
    </message>
    <message>
        <source>Starte den Composer und zeichne das Ergebnis auf.</source>
        <translation>Start the composer and record the result.</translation>
    </message>
    <message>
        <source>Aufnahme ist leer/stumm (nur WAV-Header). Bitte BlackHole/Mic-Rechte prüfen.</source>
        <translation>The recording is empty/silent (WAV header only). Please check BlackHole and microphone permissions.</translation>
    </message>
    <message>
        <source>Aufnahme speichern als…</source>
        <translation>Save Recording As…</translation>
    </message>
    <message>
        <source>Aufnahme konnte nicht gestartet werden (Mic-Rechte / BlackHole-Eingabe prüfen).</source>
        <translation>The recording could not be started (check microphone permissions / the BlackHole input).</translation>
    </message>
    <message>
        <source>Aufnahme ist gestartet:</source>
        <translation>Recording started:</translation>
    </message>
    <message>
        <source>Die Aufnahme wurde beendet: Das Aufnahmegerät ist nicht mehr verfügbar. Das bis dahin Aufgenommene ist in „%1“ gesichert.</source>
        <translation>The recording has ended: the recording device is no longer available. Everything recorded until then is saved in “%1”.</translation>
    </message>
    <message>
        <source>Die Aufnahme wurde beendet: Die Datei kann nicht weiter wachsen (Datenträger voll?). Das bis dahin Aufgenommene ist in „%1“ gesichert.</source>
        <translation>The recording has ended: the file cannot grow any further (disk full?). Everything recorded until then is saved in “%1”.</translation>
    </message>
    <message>
        <source>Die Aufnahme wurde sicher beendet.</source>
        <translation>The recording was stopped safely.</translation>
    </message>
    <message>
        <source>&apos;BlackHole 2ch&apos; ist installiert.</source>
        <translation>&apos;BlackHole 2ch&apos; is installed.</translation>
    </message>
    <message>
        <source>Recording: Für Aufnahmen bitte &apos;BlackHole 2ch&apos; installieren.</source>
        <translation>Recording: please install &apos;BlackHole 2ch&apos; to record.</translation>
    </message>
    <message>
        <source>Der Ordner %1 lässt sich nicht anlegen.</source>
        <translation>The folder %1 cannot be created.</translation>
    </message>
    <message>
        <source>Ein Mitschnitt läuft bereits.</source>
        <translation>A capture is already running.</translation>
    </message>
    <message>
        <source>%1 lässt sich nicht schreiben (%2).</source>
        <translation>%1 cannot be written (%2).</translation>
    </message>
    <message>
        <source>Die letzten Minuten werden gerade gesichert.</source>
        <translation>The last minutes are being saved right now.</translation>
    </message>
    <message>
        <source>Es wurde noch nichts gespielt, das gesichert werden könnte.</source>
        <translation>Nothing has been played yet that could be saved.</translation>
    </message>
    <message>
        <source>Die Wiedergabe hat den Speicher überholt, bevor er gesichert war.</source>
        <translation>Playback overtook the memory before it was saved.</translation>
    </message>
    <message>
        <source>Die Datei ließ sich nicht abschließen.</source>
        <translation>The file could not be finished.</translation>
    </message>
    <message>
        <source>Mitschnitt starten</source>
        <translation>Start Capture</translation>
    </message>
    <message>
        <source>Mitschnitt beenden</source>
        <translation>Stop Capture</translation>
    </message>
    <message>
        <source>Letzte Minuten sichern</source>
        <translation>Save Last Minutes</translation>
    </message>
    <message>
        <source>Mitschnitt starten/beenden</source>
        <translation>Start/Stop Capture</translation>
    </message>
    <message>
        <source>%1 · Kanal %2 · %3</source>
        <translation>%1 · Channel %2 · %3</translation>
    </message>
    <message>
        <source>Aufnahmeordner öffnen</source>
        <translation>Open Recordings Folder</translation>
    </message>
    <message>
        <source>Mitschnitt konnte nicht gestartet werden: %1</source>
        <translation>The capture could not be started: %1</translation>
    </message>
    <message>
        <source>Mitschnitt gespeichert: %1</source>
        <translation>Capture saved: %1</translation>
    </message>
    <message>
        <source>Der Mitschnitt wurde beendet: %1. Alles bis dahin ist in %2 gespeichert.</source>
        <translation>The capture has ended: %1. Everything until then is saved in %2.</translation>
    </message>
    <message>
        <source>Schreibfehler</source>
        <translation>write error</translation>
    </message>
    <message>
        <source>Mitschnitt läuft %1 – %2</source>
        <translation>Capturing %1 – %2</translation>
    </message>
    <message>
        <source>Gesichert: %1</source>
        <translation>Saved: %1</translation>
    </message>
    <message>
        <source>Die letzten Minuten konnten nicht gesichert werden: %1</source>
        <translation>The last minutes could not be saved: %1</translation>
    </message>
    <message>
        <source>Die letzten Minuten werden gesichert …</source>
        <translation>Saving the last minutes …</translation>
    </message>
    <message>
        <source>Sonoquill-Logo</source>
        <translation>Sonoquill logo</translation>
    </message>
    <message>
        <source>Bibliothek: %1</source>
        <translation>Library: %1</translation>
    </message>
    <message>
        <source>Aufnahmedauer</source>
        <translation>Recording time</translation>
    </message>
    <message>
        <source>Aufnahme läuft</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>Aufnahme aus</source>
        <translation>Not recording</translation>
    </message>
    <message>
        <source>Spielfeld</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>Cursor in Spalte %1, Reihe %2</source>
        <translation>Cursor in column %1, row %2</translation>
    </message>
    <message>
        <source>Stille</source>
        <translation>Silence</translation>
    </message>
    <message>
        <source>; zuletzt gezogen: %1, %2</source>
        <translation>; last drawn: %1, %2</translation>
    </message>
    <message>
        <source>Tempo und Lautstärke</source>
        <translation>Tempo and volume</translation>
    </message>
    <message>
        <source>Aufnahme</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>Spenden</source>
        <translation>Donate</translation>
    </message>
    <message>
        <source>Pegelanzeige</source>
        <translation>Level meter</translation>
    </message>
    <message>
        <source>Datum und Uhrzeit</source>
        <translation>Date and time</translation>
    </message>
    <message>
        <source>Laufzeit</source>
        <translation>Running time</translation>
    </message>
    <message>
        <source>Datum/Uhrzeit</source>
        <translation>Date/time</translation>
    </message>
    <message>
        <source>Laufzeit: </source>
        <translation>Running: </translation>
    </message>
    <message>
        <source>Titel</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>Rhytmus</source>
        <translation>Rhythm</translation>
    </message>
    <message>
        <source>Beenden</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Prüfe …</source>
        <translation>Checking …</translation>
    </message>
    <message>
        <source>Englisch</source>
        <translation>English</translation>
    </message>
    <message>
        <source>MIDI ist nicht verfügbar: %1</source>
        <translation>MIDI is not available: %1</translation>
    </message>
    <message>
        <source>Der Schlüsselbund des Desktops hat das Passwort nicht angenommen.</source>
        <translation>The desktop's keyring did not accept the password.</translation>
    </message>
    <message>
        <source>Der Einhängepunkt darf nur Buchstaben, Ziffern und . _ ~ / - enthalten.</source>
        <translation>The mount point may only hold letters, digits and . _ ~ / -.</translation>
    </message>
    <message>
        <source>Der Einhängepunkt muss mit einem Schrägstrich beginnen, etwa /sonoquill.ogg.</source>
        <translation>The mount point must begin with a slash, such as /sonoquill.ogg.</translation>
    </message>
    <message>
        <source>Bitrate oder Qualität passen nicht zum Format.</source>
        <translation>The bit rate or quality does not suit the format.</translation>
    </message>
    <message>
        <source>Senden starten</source>
        <translation>Start Broadcast</translation>
    </message>
    <message>
        <source>Senden beenden</source>
        <translation>Stop Broadcast</translation>
    </message>
    <message>
        <source>Senden…</source>
        <translation>Broadcast…</translation>
    </message>
    <message>
        <source>Auf Sendung %1 – %2</source>
        <translation>On air %1 – %2</translation>
    </message>
    <message numerus="yes">
        <source>%n Hörer</source>
        <translation>
            <numerusform>%n listener</numerusform>
            <numerusform>%n listeners</numerusform>
        </translation>
    </message>
    <message>
        <source>Sendung unterbrochen – neuer Versuch in %1 s</source>
        <translation>Broadcast interrupted – next try in %1 s</translation>
    </message>
    <message>
        <source>Sendung verbindet – %1</source>
        <translation>Broadcast connecting – %1</translation>
    </message>
</context>
<context>
    <name>sonoquill::StreamControls</name>
    <message>
        <source>gespeichert</source>
        <translation>saved</translation>
    </message>
    <message>
        <source>Für %1 ist kein Passwort gespeichert. Bitte unter „Senden…“ eingeben.</source>
        <translation>No password is saved for %1. Please enter it under “Broadcast…”.</translation>
    </message>
    <message>
        <source>Senden beendet: Der Server hat Benutzer oder Passwort abgelehnt.</source>
        <translation>Broadcast ended: the server refused the user or password.</translation>
    </message>
    <message>
        <source>Senden beendet: Der Server hat den Einhängepunkt abgelehnt.</source>
        <translation>Broadcast ended: the server refused the mount point.</translation>
    </message>
    <message>
        <source>Senden beendet: Der Server ist nicht erreichbar.</source>
        <translation>Broadcast ended: the server cannot be reached.</translation>
    </message>
    <message>
        <source>Senden beendet: Das Zertifikat des Servers wurde nicht anerkannt.</source>
        <translation>Broadcast ended: the server&apos;s certificate was not accepted.</translation>
    </message>
    <message>
        <source>Senden beendet: Der Server antwortet nicht wie ein Icecast-Server.</source>
        <translation>Broadcast ended: the server does not answer like an Icecast server.</translation>
    </message>
    <message>
        <source>Senden beendet.</source>
        <translation>Broadcast ended.</translation>
    </message>
</context>
<context>
    <name>sonoquill::StreamDialog</name>
    <message>
        <source>Senden</source>
        <translation>Broadcast</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Einhängepunkt</source>
        <translation>Mount point</translation>
    </message>
    <message>
        <source>Benutzer</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Passwort</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Bitrate</source>
        <translation>Bit rate</translation>
    </message>
    <message>
        <source>Qualität</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Beschreibung</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Genre</source>
        <translation>Genre</translation>
    </message>
</context>
<context>
    <name>sonoquill::remote::MidiDialog</name>
    <message>
        <source>Eingänge (%1):</source>
        <translation>Inputs (%1):</translation>
    </message>
    <message>
        <source>MIDI-Eingänge</source>
        <translation>MIDI inputs</translation>
    </message>
    <message>
        <source>Regler zum Lernen</source>
        <translation>Control to learn</translation>
    </message>
    <message>
        <source>MIDI lernen</source>
        <translation>Learn MIDI</translation>
    </message>
    <message>
        <source>Zuordnungen:</source>
        <translation>Mappings:</translation>
    </message>
    <message>
        <source>MIDI-Zuordnungen</source>
        <translation>MIDI mappings</translation>
    </message>
    <message>
        <source>Zuordnung löschen</source>
        <translation>Clear mapping</translation>
    </message>
    <message>
        <source>Alle löschen</source>
        <translation>Clear all</translation>
    </message>
    <message>
        <source>Rückmeldung an den Controller:</source>
        <translation>Feedback to the controller:</translation>
    </message>
    <message>
        <source>Rückmeldung an den Controller</source>
        <translation>Feedback to the controller</translation>
    </message>
    <message>
        <source>%1 (nicht da)</source>
        <translation>%1 (not present)</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Bewege einen Regler oder drücke eine Taste für „%1“.</source>
        <translation>Move a fader or press a key for “%1”.</translation>
    </message>
</context>
<context>
    <name>sonoquill::remote::OscDialog</name>
    <message>
        <source>OSC-Nachrichten empfangen</source>
        <translation>Receive OSC messages</translation>
    </message>
    <message>
        <source>UDP-Port</source>
        <translation>UDP port</translation>
    </message>
    <message>
        <source>UDP-Port </source>
        <translation>UDP port </translation>
    </message>
    <message>
        <source>Nur Programme auf diesem Computer erreichen ihn (127.0.0.1).</source>
        <translation>Only programs on this computer reach it (127.0.0.1).</translation>
    </message>
    <message>
        <source>OSC kann nicht empfangen werden: %1</source>
        <translation>OSC cannot be received: %1</translation>
    </message>
</context>
</TS>
