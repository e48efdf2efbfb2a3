// libsecret first: GLib's headers use "signals" as a name, which Qt's
// headers would turn into a keyword.
#include <libsecret/secret.h>

#include "stream/secret_service.h"
#include "stream/stream_settings.h"

#include <QCoreApplication>
#include <cstdlib>

namespace sonoquill {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema r{};
        r.name = "example.quendalor.Sonoquill.Stream";
        r.flags = SECRET_SCHEMA_NONE;
        r.attributes[0] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return r;
    }();
    return &s;
}

class SecretServiceStore : public PasswordStore {
public:
    std::optional<std::string> load(const QString& key) override {
        GError* error = nullptr;
        gchar* pw = secret_password_lookup_sync(schema(), nullptr, &error, "server", key.toUtf8().constData(), nullptr);
        if (error) g_error_free(error);
        if (!pw) return std::nullopt;
        std::string r(pw);
        secret_password_free(pw);
        return r;
    }
    bool save(const QString& key, const std::string& password, QString* why) override {
        GError* error = nullptr;
        const QByteArray label = ("Sonoquill stream " + key).toUtf8();
        const gboolean ok =
            secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), password.c_str(),
                                       nullptr, &error, "server", key.toUtf8().constData(), nullptr);
        if (error) g_error_free(error); // its text could name the item; not shown
        if (!ok)
            *why = QCoreApplication::translate("Sonoquill",
                                               "Der Schlüsselbund des Desktops hat das Passwort nicht angenommen.");
        return ok;
    }
    QString where() const override { return QStringLiteral("Secret Service"); }
};

} // namespace

std::unique_ptr<PasswordStore> makeSecretServiceStore() {
    // Without a session bus, GLib would try to start one through X11.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return nullptr;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error) g_error_free(error);
    if (!service) return nullptr;
    // A bus without the service: nobody owns its name.
    gchar* owner = nullptr;
    g_object_get(service, "g-name-owner", &owner, nullptr);
    const bool answers = owner != nullptr;
    g_free(owner);
    g_object_unref(service);
    if (!answers) return nullptr;
    return std::make_unique<SecretServiceStore>();
}

} // namespace sonoquill
