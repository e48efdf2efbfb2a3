#pragma once
// The language of the window: German (the source language and the default),
// English, or the desktop's. The choice is kept with QSettings under
// organisation and application "Sonoquill" (tests keep it in an INI file of
// their own) and takes effect at once: the catalogues are loaded, and every
// open window shows its texts again in the new language.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <optional>

class QCommandLineParser;
class QMenu;
class QSettings;

namespace sonoquill {

enum class LanguageChoice { System, German, English };

// "de", "en", "system" (as written on the command line and in the settings).
std::optional<LanguageChoice> parseLanguageChoice(const QString& key);
QString languageChoiceKey(LanguageChoice choice);
// The language a choice stands for, "de" or "en": the desktop's choice is
// German where its first language is German, else English.
QString resolveLanguage(LanguageChoice choice, const QStringList& desktopLanguages);

class Language : public QObject {
    Q_OBJECT
public:
    // The user's settings, or an INI file of its own (tests).
    Language();
    explicit Language(const QString& iniFile);
    ~Language() override;

    // The choice kept in the settings; German when none is kept.
    LanguageChoice remembered() const;
    // Uses a choice from now on, without keeping it: loads the program's
    // catalogue and Qt's own one (standard buttons and dialogs), then shows
    // every open window's texts in that language.
    void apply(LanguageChoice choice);
    // Uses a choice and keeps it for the next start.
    void choose(LanguageChoice choice);
    LanguageChoice choice() const { return choice_; }
    // "de" or "en": what is shown now.
    QString code() const { return code_; }

    // Adds the "Sprache / Language" submenu (Deutsch, English, Wie das System /
    // Like the system) to `menu`; its items choose and keep.
    QMenu* addMenu(QMenu* menu);

    // --lang de|en|system for one run (not kept).
    static void addOption(QCommandLineParser& cli);
    // Applies --lang when given, else the kept choice. A value it does not
    // know: one line on standard error, and the exit code 2 to return.
    std::optional<int> applyFromCommandLine(const QCommandLineParser& cli);

    // Shows the texts of every open window in the current language.
    static void retranslateWindows();

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    explicit Language(std::unique_ptr<QSettings> settings);
    void install();

    std::unique_ptr<QSettings> settings_;
    QTranslator program_;
    QTranslator qt_;
    LanguageChoice choice_ = LanguageChoice::German;
    QString code_ = QStringLiteral("de");
    bool switching_ = false;
};

} // namespace sonoquill
