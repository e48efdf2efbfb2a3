// The program as it is installed: `cmake --install` into a temporary prefix,
// the desktop entry, icons and AppStream metadata checked by their validators,
// and the installed binary run with a fresh home folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// This id is the base name of the desktop entry, the metainfo file and every icon checked below.
const QString kAppId = QStringLiteral(SONOQUILL_APP_ID);

// code stays -1 when the process did not exit normally, for example after being killed on timeout.
struct Outcome {
    int code = -1;
    QString out;
};

// stdout and stderr are merged into one text. A process still running after 120 s is killed, and
// its crash exit status then reports -1.
Outcome run(const QString& program, const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000)) p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// One install shared by the suite: it takes a few seconds.
class Installed : public ::testing::Test {
protected:
    // The install runs once for the whole suite into a temporary prefix. Only its log and its
    // success are recorded here, and each test checks them in SetUp.
    static void SetUpTestSuite() {
        prefix_ = new QTemporaryDir;
        const Outcome r = run(QStringLiteral(SONOQUILL_CMAKE_COMMAND),
                              {"--install", QStringLiteral(SONOQUILL_BUILD_DIR), "--prefix", prefix_->path()});
        installLog_ = r.out;
        installed_ = r.code == 0;
    }
    // Deleting the QTemporaryDir removes the whole installed tree.
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    // If the install failed, every test stops here and shows the install log.
    void SetUp() override { ASSERT_TRUE(installed_) << installLog_.toStdString(); }

    // This returns a path under the install prefix.
    static QString at(const QString& relative) { return prefix_->filePath(relative); }

    // The installed program with an empty home of its own: no remembered
    // library, no user configuration, no display, no sound card.
    Outcome program(const QStringList& args, bool offscreen = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME points at this test's own empty folder, so the program finds no earlier settings.
        env.insert("HOME", home_.path());
        // Without XDG_CONFIG_HOME, the XDG rules put the configuration under HOME/.config, which
        // is where the folder test writes its file.
        env.remove("XDG_CONFIG_HOME");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        // With offscreen off, QT_QPA_PLATFORM is removed as well, so the program has no display
        // and no platform hint at all.
        if (offscreen)
            env.insert("QT_QPA_PLATFORM", "offscreen");
        else
            env.remove("QT_QPA_PLATFORM");
        // SDL's dummy driver stands in for a sound card.
        env.insert("SDL_AUDIODRIVER", "dummy");
        return run(at("bin/sonoquill"), args, env);
    }

    // These statics are shared by the whole suite, while home_ is new for each test.
    static QTemporaryDir* prefix_;
    static bool installed_;
    static QString installLog_;
    QTemporaryDir home_;
};

QTemporaryDir* Installed::prefix_ = nullptr;
bool Installed::installed_ = false;
QString Installed::installLog_;

} // namespace

TEST_F(Installed, EverythingLandsInItsPlace) {
    for (const QString& f :
         {QString("bin/sonoquill"), QString("share/sonoquill/resources/pictures/leiterplatte3.png"),
          QString("share/sonoquill/resources/sounds/beep03.wav"),
          QString("share/sonoquill/Sounds/BankAtmo/DeepDrift.ogg"), "share/applications/" + kAppId + ".desktop",
          "share/metainfo/" + kAppId + ".metainfo.xml", QString("lib/systemd/user/sonoquill-stream.service")})
        EXPECT_TRUE(QFileInfo(at(f)).isFile()) << f.toStdString();
    // The binary must also carry the execute permission.
    EXPECT_TRUE(QFileInfo(at("bin/sonoquill")).isExecutable());
    for (int n : {48, 128, 256}) {
        const QString icon = at(QString("share/icons/hicolor/%1x%1/apps/%2.png").arg(n).arg(kAppId));
        const QImage img(icon);
        // A missing or unreadable icon loads as a null image of size 0×0, so this check also
        // catches absence.
        EXPECT_EQ(img.size(), QSize(n, n)) << icon.toStdString();
    }
}

TEST_F(Installed, TheDesktopEntryAndTheMetadataPassTheirValidators) {
    const QString entry = at("share/applications/" + kAppId + ".desktop");
    const QString meta = at("share/metainfo/" + kAppId + ".metainfo.xml");
    // Both validators must be on PATH; without them the test fails instead of passing silently.
    ASSERT_FALSE(QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        << "apt-get install desktop-file-utils (bootstrap.sh installs it)";
    ASSERT_FALSE(QStandardPaths::findExecutable("appstreamcli").isEmpty())
        << "apt-get install appstream (bootstrap.sh installs it)";
    const Outcome d = run("desktop-file-validate", {entry});
    EXPECT_EQ(d.code, 0) << d.out.toStdString();
    // An exit code of 0 can still come with warnings, so the output must also be empty.
    EXPECT_TRUE(d.out.trimmed().isEmpty()) << d.out.toStdString();
    const Outcome a = run("appstreamcli", {"validate", "--no-net", meta});
    EXPECT_EQ(a.code, 0) << a.out.toStdString();

    // What the menu starts and what the metadata promises.
    QFile e(entry);
    ASSERT_TRUE(e.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(e.readAll());
    // The surrounding newlines make each match a whole line of the entry.
    EXPECT_TRUE(text.contains("\nExec=sonoquill\n"));
    EXPECT_TRUE(text.contains("\nIcon=" + kAppId + "\n"));
    QFile m(meta);
    ASSERT_TRUE(m.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(m.readAll());
    EXPECT_TRUE(xml.contains("<screenshot type=\"default\">"));
    EXPECT_TRUE(xml.contains("<release version=\"2.1.0\""));
    EXPECT_TRUE(xml.contains("<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>"));
}

TEST_F(Installed, TheInstalledProgramPlaysTheInstalledExampleLibrary) {
    const QString piece = home_.filePath("piece.wav");
    // This renders 20 seconds with a fixed seed, using only the installed defaults.
    const Outcome r = program({"--render", piece, "--duration", "00:20", "--seed", "5"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    // The `  library  ` line shows which folder was used, which must be the Sounds folder inside
    // the install.
    EXPECT_TRUE(r.out.contains("  library  " + QDir::toNativeSeparators(QDir::cleanPath(at("share/sonoquill/Sounds")))))
        << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("no samples found")) << r.out.toStdString();
    // 44100 × 4 × 19 = 3,351,600 bytes, or at least 19 seconds of 4-byte frames.
    EXPECT_GT(QFileInfo(piece).size(), 44100 * 4 * 19);
}

TEST_F(Installed, AFolderChosenInTheWindowIsPlayedAtTheNextStart) {
    // What the window remembered, in the user's settings under Sonoquill/Sonoquill.
    const QString mine = home_.filePath("My Samples/Sounds");
    ASSERT_TRUE(QDir().mkpath(mine + "/BankNumbers"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SONOQUILL_SOURCE_DIR) + "/library/Sounds/BankNumbers/1.wav",
                            mine + "/BankNumbers/1.wav"));
    ASSERT_TRUE(QDir().mkpath(home_.filePath(".config/Sonoquill")));
    QFile conf(home_.filePath(".config/Sonoquill/Sonoquill.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // This writes the key the window stores, under the [library] group, into
    // HOME/.config/Sonoquill/Sonoquill.conf.
    conf.write(("[library]\nfolder=" + mine + "\n").toUtf8());
    conf.close();

    const Outcome r = program({"--render", home_.filePath("p.wav"), "--duration", "00:05", "--seed", "5"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("  library  " + QDir::toNativeSeparators(mine))) << r.out.toStdString();

    // The option still wins.
    const Outcome o =
        program({"--render", home_.filePath("o.wav"), "--duration", "00:05", "--library", at("share/sonoquill")});
    ASSERT_EQ(o.code, 0) << o.out.toStdString();
    EXPECT_TRUE(o.out.contains("  library  " + QDir::toNativeSeparators(QDir::cleanPath(at("share/sonoquill/Sounds")))))
        << o.out.toStdString();
}

TEST_F(Installed, TheInstalledExampleLibraryPassesItsCheck) {
    const Outcome r = program({"--check-library", at("share/sonoquill")});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    // Neither help nor a check needs a screen.
    const Outcome h = program({"--help"}, false);
    EXPECT_EQ(h.code, 0) << h.out.toStdString();
    EXPECT_TRUE(h.out.contains("--check-library"));
    EXPECT_EQ(program({"--check-library", at("share/sonoquill")}, false).code, 0);
}

// The Debian package as Debian's own checker reads it: no error and no
// warning, with the manual page made from the program's --help inside.
TEST(DebianPackage, LintianReportsNoErrorAndNoWarning) {
    QTemporaryDir out;
    // cpack is looked up in the same folder as the cmake binary used for the install.
    const QString cpack = QFileInfo(QStringLiteral(SONOQUILL_CMAKE_COMMAND)).absolutePath() + "/cpack";
    const Outcome pack = run(
        cpack, {"-G", "DEB", "--config", QStringLiteral(SONOQUILL_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.path()});
    ASSERT_EQ(pack.code, 0) << pack.out.toStdString();
    const QStringList debs = QDir(out.path()).entryList({"*.deb"}, QDir::Files);
    // Exactly one .deb must come out; otherwise the packaging log is shown.
    ASSERT_EQ(debs.size(), 1) << pack.out.toStdString();
    const QString deb = out.filePath(debs.first());

    const Outcome contents = run("dpkg-deb", {"--contents", deb});
    for (const char* f : {"./usr/share/man/man1/sonoquill.1.gz", "./usr/share/doc/sonoquill/copyright",
                          "./usr/share/doc/sonoquill/changelog.gz"})
        EXPECT_TRUE(contents.out.contains(f)) << f;
    const Outcome description = run("dpkg-deb", {"--field", deb, "Description"});
    // The Description field must span at least three lines, meaning a summary plus an extended
    // text.
    EXPECT_GE(description.out.trimmed().split('\n').size(), 3) << "an extended description";
    const Outcome manual = run(
        "sh", {"-c", "dpkg-deb --fsys-tarfile '" + deb + "' | tar -xO ./usr/share/man/man1/sonoquill.1.gz | gzip -dc"});
    for (const char* option : {"--render", "--library", "--check-library", "--keep-minutes"})
        EXPECT_TRUE(manual.out.contains(QString(option).replace("-", "\\-"))) << option;

    const Outcome lint = run("lintian", {"--fail-on", "error,warning", deb});
    // Only lines tagged E: or W: are collected, so informational tags are ignored.
    const QStringList tags = lint.out.split('\n').filter(QRegularExpression("^[EW]: "));
    EXPECT_TRUE(tags.isEmpty()) << tags.join('\n').toStdString();
    EXPECT_EQ(lint.code, 0) << lint.out.toStdString();
}
