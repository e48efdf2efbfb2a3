// The stream password in the desktop's Secret Service: a private session bus
// and a GNOME Keyring of the test's own (its login keyring unlocked with a
// known password, all its files in a temporary folder), both stopped by PID;
// and the file the password goes to when no Secret Service answers.
//
// libsecret first: GLib's headers use "signals" as a name, which Qt's
// headers would turn into a keyword.
#include <libsecret/secret.h>

#include "stream/secret_service.h"
#include "stream/stream_settings.h"
#include "support/session_bus.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// The schema the program keeps its items under: the item of a server can be
// found (and removed) by other Secret Service tools by these names.
const SecretSchema& schema() {
    static const SecretSchema s = [] {
        SecretSchema r{};
        r.name = "example.quendalor.Sonoquill.Stream";
        r.flags = SECRET_SCHEMA_NONE;
        r.attributes[0] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return r;
    }();
    return s;
}

// This process's libsecret and GDBus on the bus at `address` (empty: none),
// with nothing cached from a bus before.
void useBus(const QString& address) {
    secret_service_disconnect();
    // GLib's shared session connection ends the whole process when its bus
    // goes away; close it first, so the next use connects afresh.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(c, FALSE);
            g_dbus_connection_close_sync(c, nullptr, nullptr);
            g_object_unref(c);
        }
        // GLib forgets a closed connection in its "closed" handler, which
        // runs from its main context; no GLib main loop runs here.
        while (g_main_context_iteration(nullptr, FALSE)) {}
    }
    if (address.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
}

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override { before_ = qgetenv("DBUS_SESSION_BUS_ADDRESS"); }
    void TearDown() override {
        useBus(QString::fromUtf8(before_));
        if (keyring_) stopChild(*keyring_);
        bus_.stop();
    }

    // False with the reason when the keyring cannot run here.
    bool startKeyring(QString* why) {
        if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) {
            *why = "gnome-keyring-daemon is not installed (apt-get install gnome-keyring)";
            return false;
        }
        if (!bus_.start(why, dir_.path())) return false;
        QDir d(dir_.path());
        for (const char* sub : {"home", "data", "config", "cache", "run"}) d.mkpath(sub);
        QFile::setPermissions(d.filePath("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = bus_.environment();
        env.insert("HOME", d.filePath("home"));
        env.insert("XDG_DATA_HOME", d.filePath("data"));
        env.insert("XDG_CONFIG_HOME", d.filePath("config"));
        env.insert("XDG_CACHE_HOME", d.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", d.filePath("run"));
        // --unlock reads the login keyring's password on standard input and
        // creates that keyring, unlocked, when there is none.
        keyring_ = startChild("gnome-keyring-daemon", {"--foreground", "--components=secrets", "--unlock"}, env);
        if (!keyring_) {
            *why = "gnome-keyring-daemon did not start";
            return false;
        }
        keyring_->write("keyring-pw-of-the-test");
        keyring_->waitForBytesWritten(5000); // no event loop runs here to write it
        keyring_->closeWriteChannel();
        // Ready once the default collection (the login keyring) is there.
        GDBusConnection* c = connect();
        QString alias;
        for (int i = 0; c && i < 100 && keyring_->state() == QProcess::Running; ++i) {
            GVariant* answer = g_dbus_connection_call_sync(c, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                           "org.freedesktop.Secret.Service", "ReadAlias",
                                                           g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
                                                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
            if (answer) {
                const gchar* path = nullptr;
                g_variant_get(answer, "(&o)", &path);
                alias = QString::fromUtf8(path);
                g_variant_unref(answer);
            }
            if (!alias.isEmpty() && alias != "/") break;
            QThread::msleep(50);
        }
        disconnect(c);
        if (alias.isEmpty() || alias == "/") {
            *why = "gnome-keyring-daemon gave no default collection: " +
                   QString::fromUtf8(keyring_->readAllStandardError()).trimmed();
            return false;
        }
        useBus(bus_.address());
        return true;
    }

    // The keyring's items of the program's schema for `server`, asked over
    // the bus as any Secret Service client would (-1: no answer).
    int itemsFor(const QString& server) {
        GDBusConnection* c = connect();
        if (!c) return -1;
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "xdg:schema", schema().name);
        g_variant_builder_add(&attributes, "{ss}", "server", server.toUtf8().constData());
        GVariant* answer = g_dbus_connection_call_sync(c, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "SearchItems",
                                                       g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
                                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
        int n = -1;
        if (answer) {
            GVariant* unlocked = g_variant_get_child_value(answer, 0);
            GVariant* locked = g_variant_get_child_value(answer, 1);
            n = int(g_variant_n_children(unlocked) + g_variant_n_children(locked));
            g_variant_unref(unlocked);
            g_variant_unref(locked);
            g_variant_unref(answer);
        }
        disconnect(c);
        return n;
    }
    // A connection of the test's own to the private bus.
    GDBusConnection* connect() {
        return g_dbus_connection_new_for_address_sync(
            bus_.address().toUtf8().constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    static void disconnect(GDBusConnection* c) {
        if (!c) return;
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }

    QTemporaryDir dir_;
    PrivateSessionBus bus_; // started without service folders
    std::unique_ptr<QProcess> keyring_;
    QByteArray before_;
};

} // namespace

TEST_F(SecretServiceTest, StoresReadsReplacesAndForgetsThePasswordInTheKeyring) {
    QString why;
    if (!startKeyring(&why)) GTEST_SKIP() << why.toStdString();
    const QString fallback = dir_.filePath("stream-passwords");
    auto store = makePasswordStore(fallback);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->where().toStdString(), "Secret Service");

    const QString a = "icecast://source@radio.example:8000/live.ogg";
    const QString b = "icecast://dj@radio.example:8000/other.mp3";
    EXPECT_FALSE(store->load(a));
    ASSERT_TRUE(store->save(a, "erstes-Passwort", &why)) << why.toStdString();
    ASSERT_TRUE(store->save(b, "anderer-Server", &why)) << why.toStdString();
    EXPECT_EQ(store->load(a), std::optional<std::string>("erstes-Passwort"));
    ASSERT_TRUE(store->save(a, "zweites-Passwort", &why)) << why.toStdString();
    EXPECT_EQ(store->load(a), std::optional<std::string>("zweites-Passwort"));
    EXPECT_EQ(store->load(b), std::optional<std::string>("anderer-Server"));

    // One item per server: a second store of the same key replaced the first.
    EXPECT_EQ(itemsFor(a), 1);
    EXPECT_EQ(itemsFor(b), 1);

    // Forgotten (as a user would with another Secret Service tool): gone for
    // that server only.
    EXPECT_TRUE(secret_password_clear_sync(&schema(), nullptr, nullptr, "server", a.toUtf8().constData(), nullptr));
    EXPECT_FALSE(store->load(a));
    EXPECT_EQ(store->load(b), std::optional<std::string>("anderer-Server"));

    // Nothing went to the fallback file, and the keyring's files hold no
    // password in the clear.
    EXPECT_FALSE(QFile::exists(fallback));
    int files = 0;
    for (QDirIterator it(dir_.filePath("data"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ++files;
        EXPECT_FALSE(bytes.contains("anderer-Server")) << f.fileName().toStdString();
        EXPECT_FALSE(bytes.contains("Passwort")) << f.fileName().toStdString();
    }
    EXPECT_GE(files, 1); // the login keyring
}

TEST_F(SecretServiceTest, WithoutASecretServiceThePasswordGoesToTheUsersFile) {
    QString why;
    const QString file = dir_.filePath("stream-passwords");
    // No session bus at all.
    useBus(QString());
    EXPECT_FALSE(makeSecretServiceStore());
    auto store = makePasswordStore(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->where().toStdString(), ("file " + file).toStdString());

    // A session bus on which no one offers the Secret Service.
    if (!bus_.start(&why, dir_.path())) GTEST_SKIP() << why.toStdString();
    useBus(bus_.address());
    EXPECT_FALSE(makeSecretServiceStore());
    store = makePasswordStore(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->where().toStdString(), ("file " + file).toStdString());
    ASSERT_TRUE(store->save("icecast://source@h:8000/m", "im-file", &why)) << why.toStdString();
    EXPECT_EQ(store->load("icecast://source@h:8000/m"), std::optional<std::string>("im-file"));
    EXPECT_TRUE(QFile::exists(file));
}
