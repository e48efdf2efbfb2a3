/*
 * Shows texts in the chosen language and lets them switch at run time. set() translates a German
 * source, fills in its arguments, writes the result to a property, and records source, shown value
 * and arguments in a map stored as a dynamic property on the same object. retranslate() walks an
 * object tree and renders each recorded entry anew, writing only where the property still holds
 * the value last shown.
 */
#include "platform/translated.h"

#include <QComboBox>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace sonoquill::translated {

namespace {

// Per object: property name -> {source, shown, args…}.
constexpr const char* kMemory = "sonoquillTranslated";

QString render(const QString& source, const QStringList& args) {
    QString s = QCoreApplication::translate(kContext, source.toUtf8().constData());
    // Two arguments are filled in one pass, so a "%2" inside the first is not filled by the
    // second; other counts fill one marker per call.
    if (args.size() == 2) return s.arg(args.at(0), args.at(1));
    for (const QString& a : args) s = s.arg(a);
    return s;
}

QString current(QObject* o, const QString& property) {
    // itemText0 reaches a combo box's first row; it reads as a null string, and writes nothing,
    // when there is no such row or the object is no combo box.
    if (property == QLatin1String("itemText0")) {
        auto* box = qobject_cast<QComboBox*>(o);
        return box && box->count() > 0 ? box->itemText(0) : QString();
    }
    return o->property(property.toUtf8().constData()).toString();
}

void assign(QObject* o, const QString& property, const QString& value) {
    if (property == QLatin1String("itemText0")) {
        if (auto* box = qobject_cast<QComboBox*>(o); box && box->count() > 0) box->setItemText(0, value);
        return;
    }
    o->setProperty(property.toUtf8().constData(), value);
}

void again(QObject* o) {
    const QVariant memory = o->property(kMemory);
    if (!memory.isValid()) return;
    QVariantMap map = memory.toMap();
    bool changed = false;
    for (auto it = map.begin(); it != map.end(); ++it) {
        QStringList entry = it.value().toStringList();
        if (entry.size() < 2) continue;
        // Changed by the program since: no longer ours to translate.
        if (current(o, it.key()) != entry.at(1)) continue;
        const QString value = render(entry.at(0), entry.mid(2));
        if (value == entry.at(1)) continue;
        assign(o, it.key(), value);
        entry[1] = value;
        it.value() = entry;
        changed = true;
    }
    if (changed) o->setProperty(kMemory, map);
}

} // namespace

void set(QObject* o, const char* property, const char* source, const QStringList& args) {
    if (!o) return;
    const QString src = QString::fromUtf8(source);
    const QString value = render(src, args);
    assign(o, QString::fromUtf8(property), value);
    // A second set() on the same property replaces its entry.
    QVariantMap map = o->property(kMemory).toMap();
    map.insert(QString::fromUtf8(property), QStringList{src, value} + args);
    o->setProperty(kMemory, map);
}

void retranslate(QObject* root) {
    if (!root) return;
    // Setting a text may make or remove objects below (a text document's
    // parts): those removed on the way are passed over.
    QList<QPointer<QObject>> all{root};
    for (QObject* o : root->findChildren<QObject*>()) all << o;
    for (const QPointer<QObject>& o : all)
        if (o) again(o);
}

} // namespace sonoquill::translated
