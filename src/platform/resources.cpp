/*
 * Caches pictures and sounds by name for the life of the object. picture() keeps its result even
 * when the file is missing, so every later call returns the same pointer. sound() caches only
 * sounds that opened, so a failed name is tried again on each call.
 */
#include "platform/resources.h"

#include <QFileInfo>

namespace sonoquill {

Resources::Resources(QString dir, SoundOpener& audio, Pixels pixels)
    : dir_(std::move(dir)), audio_(audio), pixels_(pixels) {}

const Picture* Resources::picture(const QString& name) {
    auto it = pictures_.find(name);
    if (it != pictures_.end()) return it->get();
    QString file = dir_ + "/pictures/" + name;
    // "leiterplatte3" loads pictures/leiterplatte3.png, while "red.png" is used unchanged.
    if (!name.endsWith(".png")) file += ".png";
    QPixmap pm;
    if (pixels_ == WithPixels) pm.load(file);
    // A missing picture still yields one shared (empty) object, so identity tests keep working.
    auto p = std::make_shared<Picture>(name, pm);
    pictures_.insert(name, p);
    return p.get();
}

SoundPtr Resources::sound(const QString& fileName) {
    auto it = sounds_.find(fileName);
    if (it != sounds_.end()) return *it;
    SoundPtr s = audio_.open(dir_ + "/sounds/" + fileName);
    if (s) sounds_.insert(fileName, s);
    return s;
}

} // namespace sonoquill
