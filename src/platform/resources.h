#pragma once
// Pictures and built-in sounds of the application: each is loaded on its
// first use and the very same object is returned ever after. "A canvas shows
// picture P" is pointer identity with the object handed out here.
#include "platform/log.h"
#include "platform/sound.h"

#include <QHash>
#include <QPixmap>
#include <QString>
#include <memory>

namespace sonoquill {

class Picture {
public:
    Picture(QString name, QPixmap pixmap) : name_(std::move(name)), pixmap_(std::move(pixmap)) {}
    const QString& name() const { return name_; }
    const QPixmap& pixmap() const { return pixmap_; }

private:
    QString name_;
    QPixmap pixmap_;
};

class Resources {
public:
    // Where nothing is ever painted, a picture needs no pixels: NoPixels
    // hands out the same named objects, each with an empty pixmap.
    enum Pixels { WithPixels, NoPixels };
    // dir holds pictures/<name>[.png] and sounds/<file name>.
    Resources(QString dir, SoundOpener& audio, Pixels pixels = WithPixels);

    // By resource name ("red.png", "leiterplatte3", "LogoSmall").
    const Picture* picture(const QString& name);
    // By file name ("beep03.wav"); null when the file cannot be opened as a sound.
    SoundPtr sound(const QString& fileName);

    // One accessor per resource.
    const Picture* red() { return picture("red.png"); }
    const Picture* blue() { return picture("blue.png"); }
    const Picture* white() { return picture("white.png"); }
    const Picture* green() { return picture("green.png"); }
    const Picture* black() { return picture("black.png"); }
    const Picture* pfeil_links() { return picture("pfeil_links.png"); }
    const Picture* pfeil_rechts() { return picture("pfeil_rechts.png"); }
    const Picture* pfeil_runter() { return picture("pfeil_runter.png"); }
    const Picture* pfeil_gruen() { return picture("pfeil_gruen.png"); }
    const Picture* birne_aus() { return picture("birne_aus.png"); }
    const Picture* birne_an() { return picture("birne_an.png"); }
    const Picture* leiterplatte3() { return picture("leiterplatte3"); }
    const Picture* leiterplatte5() { return picture("leiterplatte5"); }
    const Picture* red13() { return picture("red13"); }
    const Picture* green13() { return picture("green13"); }
    const Picture* record_on() { return picture("record_on"); }
    const Picture* record_off() { return picture("record_off"); }
    const Picture* icon96() { return picture("icon96"); }
    const Picture* LogoLarge() { return picture("LogoLarge"); }
    const Picture* LogoSmall() { return picture("LogoSmall"); }

    SoundPtr beep03() { return sound("beep03.wav"); }
    SoundPtr beep01() { return sound("beep01.wav"); }
    SoundPtr einzelton() { return sound("einzelton.mp3"); }
    SoundPtr start_quendalor() { return sound("start_quendalor.mp3"); }

    const QString& dir() const { return dir_; }

private:
    QString dir_;
    SoundOpener& audio_;
    Pixels pixels_;
    QHash<QString, std::shared_ptr<Picture>> pictures_;
    QHash<QString, SoundPtr> sounds_;
};

} // namespace sonoquill
