#pragma once
// The library folder chosen in the window, kept between runs. The program
// keeps it with QSettings under organisation and application "Sonoquill"
// (~/.config/Sonoquill/Sonoquill.conf on Linux); tests keep it in memory.
#include <QString>
#include <memory>

class QSettings;

namespace sonoquill {

class LibraryMemory {
public:
    virtual ~LibraryMemory() = default;
    // The remembered folder of bank folders, empty when none.
    virtual QString recalled() = 0;
    virtual void remember(const QString& sounds) = 0;
    virtual void forget() = 0;
};

class SettingsLibraryMemory : public LibraryMemory {
public:
    // The user's settings, or an INI file of its own (tests).
    SettingsLibraryMemory();
    explicit SettingsLibraryMemory(const QString& iniFile);
    ~SettingsLibraryMemory() override;
    QString recalled() override;
    void remember(const QString& sounds) override;
    void forget() override;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace sonoquill
