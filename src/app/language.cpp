#include "app/language.h"

#include "engine/main_window.h"
#include "platform/translated.h"
#include "ui/accessibility.h"

#include <QActionGroup>
#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QSettings>
#include <QTextStream>
#include <QWidget>

namespace sonoquill {

namespace {

constexpr const char* kSettingsKey = "language";

// The submenu and its items carry both languages: someone who cannot read
// the one finds the way back in the other.
constexpr const char* kMenuTitle = "Sprache / Language";
constexpr const char* kGerman = "Deutsch";
constexpr const char* kEnglish = "English";
constexpr const char* kSystem = "Wie das System / Like the system";

} // namespace

std::optional<LanguageChoice> parseLanguageChoice(const QString& key) {
    const QString k = key.trimmed().toLower();
    if (k == QLatin1String("de")) return LanguageChoice::German;
    if (k == QLatin1String("en")) return LanguageChoice::English;
    if (k == QLatin1String("system")) return LanguageChoice::System;
    return std::nullopt;
}

QString languageChoiceKey(LanguageChoice choice) {
    switch (choice) {
    case LanguageChoice::German: return QStringLiteral("de");
    case LanguageChoice::English: return QStringLiteral("en");
    case LanguageChoice::System: break;
    }
    return QStringLiteral("system");
}

QString resolveLanguage(LanguageChoice choice, const QStringList& desktopLanguages) {
    switch (choice) {
    case LanguageChoice::German: return QStringLiteral("de");
    case LanguageChoice::English: return QStringLiteral("en");
    case LanguageChoice::System: break;
    }
    const QString first = desktopLanguages.isEmpty() ? QString() : desktopLanguages.first().toLower();
    return first == QLatin1String("de") || first.startsWith(QLatin1String("de-")) ||
                   first.startsWith(QLatin1String("de_"))
               ? QStringLiteral("de")
               : QStringLiteral("en");
}

Language::Language()
    : Language(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Sonoquill", "Sonoquill")) {}

Language::Language(const QString& iniFile) : Language(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

Language::Language(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

Language::~Language() {
    switching_ = true;
    QCoreApplication::removeTranslator(&program_);
    QCoreApplication::removeTranslator(&qt_);
}

LanguageChoice Language::remembered() const {
    return parseLanguageChoice(settings_->value(kSettingsKey).toString()).value_or(LanguageChoice::German);
}

void Language::apply(LanguageChoice choice) {
    choice_ = choice;
    code_ = resolveLanguage(choice, QLocale::system().uiLanguages());
    install();
    retranslateWindows();
    emit changed();
}

void Language::choose(LanguageChoice choice) {
    settings_->setValue(kSettingsKey, languageChoiceKey(choice));
    settings_->sync();
    apply(choice);
}

void Language::install() {
    // One switch, one pass over the windows (at the end of apply), however
    // many catalogues come and go on the way.
    switching_ = true;
    QCoreApplication::removeTranslator(&program_);
    QCoreApplication::removeTranslator(&qt_);
    // The German catalogue holds only the plural forms of counted texts.
    if (program_.load(QStringLiteral(":/i18n/sonoquill_%1.qm").arg(code_)))
        QCoreApplication::installTranslator(&program_);
    if (qt_.load(QStringLiteral("qtbase_%1").arg(code_), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt_);
    switching_ = false;
}

void Language::retranslateWindows() {
    // Texts set through translated::set, then whatever a window makes again
    // itself on QEvent::LanguageChange. Qt posts that event to the windows
    // too; sent here, every text has changed when the switch returns.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        translated::retranslate(top);
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(top, &change);
    }
    // The main window's controls named after their captions, once the
    // captions (on a surface that may be a window of its own) are done.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<main*>(top)) nameControls(*w);
}

bool Language::eventFilter(QObject* watched, QEvent* e) {
    // A catalogue installed by someone else: show the texts again.
    if (e->type() == QEvent::LanguageChange && watched == QCoreApplication::instance() && !switching_)
        retranslateWindows();
    return QObject::eventFilter(watched, e);
}

QMenu* Language::addMenu(QMenu* menu) {
    if (!menu) return nullptr;
    // After the described items, in a group of its own.
    menu->addSeparator();
    QMenu* sub = menu->addMenu(QString::fromUtf8(kMenuTitle));
    sub->setObjectName("LanguageMenu");
    auto* group = new QActionGroup(sub);
    group->setExclusive(true);
    const std::pair<const char*, LanguageChoice> items[] = {
        {kGerman, LanguageChoice::German}, {kEnglish, LanguageChoice::English}, {kSystem, LanguageChoice::System}};
    for (const auto& [text, choice] : items) {
        QAction* a = sub->addAction(QString::fromUtf8(text));
        a->setObjectName("Language_" + languageChoiceKey(choice));
        a->setCheckable(true);
        a->setChecked(choice == choice_);
        a->setMenuRole(QAction::NoRole);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, c = choice] { choose(c); });
    }
    connect(this, &Language::changed, sub, [this, sub] {
        for (QAction* a : sub->actions())
            if (a->isCheckable()) a->setChecked(a->objectName() == "Language_" + languageChoiceKey(choice_));
    });
    return sub;
}

void Language::addOption(QCommandLineParser& cli) {
    cli.addOption({"lang",
                   "The language of the window for this run: de (German), en (English) or system (the desktop's). "
                   "Default: the one chosen in Help > Language, else German.",
                   "LANG"});
}

std::optional<int> Language::applyFromCommandLine(const QCommandLineParser& cli) {
    if (!cli.isSet("lang")) {
        apply(remembered());
        return std::nullopt;
    }
    const auto choice = parseLanguageChoice(cli.value("lang"));
    if (!choice) {
        QTextStream(stderr) << "error: --lang must be de, en or system, not \"" << cli.value("lang") << "\""
                            << Qt::endl;
        return 2;
    }
    apply(*choice);
    return std::nullopt;
}

} // namespace sonoquill
