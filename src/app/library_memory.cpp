/*
 * Keeps the library folder under one settings key, library/folder, in the user's native settings
 * or in a given INI file; remember and forget write through to disk at once.
 */
#include "app/library_memory.h"

#include <QSettings>

namespace sonoquill {

namespace {
const char* kKey = "library/folder";
}

SettingsLibraryMemory::SettingsLibraryMemory()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Sonoquill", "Sonoquill")) {}
SettingsLibraryMemory::SettingsLibraryMemory(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}
SettingsLibraryMemory::~SettingsLibraryMemory() = default;

// Empty when the key was never set or was removed by forget.
QString SettingsLibraryMemory::recalled() { return settings_->value(kKey).toString(); }

void SettingsLibraryMemory::remember(const QString& sounds) {
    settings_->setValue(kKey, sounds);
    settings_->sync();
}

void SettingsLibraryMemory::forget() {
    settings_->remove(kKey);
    settings_->sync();
}

} // namespace sonoquill
