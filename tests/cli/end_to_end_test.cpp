// km17ctl's errors, exit statuses and help.
#include "km17ctl_fixture.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

TEST_F(Km17ctl, ErrorsGiveTheirExitStatusAndOneLine) {
    const QString missing = dir.filePath("missing.seq");
    const QString fifo = dir.filePath("fifo.seq");
    // A FIFO with mode 0600 checks how a path that is not a regular file is reported.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir.filePath("huge.seq");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 2 << 20 is 2097152 bytes (2 MiB), which the write command rejects as too long for a
        // settings file.
        ASSERT_TRUE(file.resize(2 << 20));
    }
    // An empty regular file, used below as a --folder that is not a folder.
    const QString plain = dir.filePath("plain.txt");
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // By these cases, status 2 means bad arguments, 3 means a file or folder problem, and 1 means
    // the port or instrument failed; -2 accepts either 1 or 2.
    const struct {
        QStringList arguments;
        int status;
        QString message;
    } cases[] = {
        {{"--simulate", "KM", "set", "Colour=red"}, 2, "unknown property \"Colour\""},
        {{"--simulate", "KM", "set", "Warning=abc"},
         2,
         "Warning=abc refused: not a number; allowed 0 to 100"},
        {{"--simulate", "KM", "write", missing}, 3, "cannot read " + missing + ": no such file"},
        {{"--simulate", "KM", "read", dir.filePath("no/such/folder/x.seq")}, 3, "does not exist"},
        {{"--port", "/dev/km17-no-such-port", "info"}, 1, "cannot open /dev/km17-no-such-port"},
        // An endpoint that cannot be used is refused; the link never tries another device.
        {{"--irda", "127.0.0.1:0", "info"}, 2, "--irda takes HOST:PORT, not \"127.0.0.1:0\": its port"},
        {{"--irda", "127.0.0.1:65536", "info"}, 2, "its port is not 1 to 65535"},
        {{"--irda", "km17-no-such-host.invalid:5000", "info"}, 2, "its host is unknown"},
        {{"info"}, -2, ""}, // no adapter here: 1; several: 2; either way one line
        {{"--simulate", "KM"}, 2, "no command given"},
        {{"--simulate", "KM", "frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"--simulate", "KM", "--port", "/dev/x", "info"}, 2, "only one of"},
        {{"--simulate", "KM", "read"}, 2, "usage: km17ctl [options] read FILE"},
        {{"--simulate", "KM", "--timeout", "0", "info"}, 2, "--timeout takes a whole number"},
        {{"--simulate", "KM", "clock", "yesterday"}, 2, "clock takes now or YYYY-MM-DDThh:mm:ss"},
        {{"--simulate", "KM", "dump-flash", "f", "--from", "9", "--to", "3"}, 2, "--from 9 is beyond --to 3"},
        {{"--simulate", "KM", "alarm-test", "loud"}, 2, "alarm-test takes warning, alarm, stel, twa, all"},
        {{"--simulate", "KM", "alarm-test", "3"}, 2, "not \"3\""},
        // Files that are no regular files are named as what they are, and never replaced.
        {{"--simulate", "KM", "write", dir.path()}, 3, "cannot read " + dir.path() + ": it is a folder"},
        {{"--simulate", "KM", "write", fifo}, 3, "cannot read " + fifo + ": it is a FIFO"},
        {{"--simulate", "KM", "write", huge}, 3, "too long for a settings file"},
        {{"--simulate", "KM", "read", "/dev/null"}, 3, "cannot write /dev/null: it is a device"},
        {{"--simulate", "KM", "dump-list", fifo}, 3, "cannot write " + fifo + ": it is a FIFO"},
        {{"--simulate", "KM", "dump-flash", dir.path()},
         3,
         "cannot write " + dir.path() + ": it is a folder"},
        {{"--folder", plain, "--simulate", "KM", "info"}, 3, "is not a folder"},
    };
    for (const auto& c : cases) {
        // Every case runs with the test folder, a one-second timeout and a retry count of 1 placed
        // before its own arguments.
        const Outcome run =
            Ctl(QStringList{"--folder", dir.path(), "--timeout", "1", "--retry", "1"} + c.arguments);
        const std::string what = c.arguments.join(' ').toStdString() + " -> " + run.err.toStdString();
        if (c.status == -2)
            EXPECT_TRUE(run.status == 1 || run.status == 2) << what;
        else
            EXPECT_EQ(run.status, c.status) << what;
        // Every failure is exactly one line on standard error, starting with the program name,
        // with nothing on standard output.
        EXPECT_TRUE(run.err.startsWith("km17ctl: ") && run.err.count('\n') == 1) << what;
        EXPECT_TRUE(run.err.contains(c.message)) << what;
        EXPECT_EQ(run.out, "") << what;
    }
}

TEST_F(Km17ctl, ABadConfigurationLineIsNamedAndTheLinesAfterItAreUsed) {
    // The configuration file is tab-separated with CRLF endings. The Retry value is skipped and
    // named, with the tab shown as a space, and the next line still applies, which gives the
    // record the suffix _site.
    WriteText(dir.filePath("KM17UserConfig.ini"), "Retry\t32767\r\nFactory Record Suffix\t_site\r\n");
    const Outcome run = Simulated("KM", {"info", "--json", "--record"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("line 1 \"Retry 32767\" skipped")) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("KM17_Setting_site.csv")));
}

TEST_F(Km17ctl, APortThisUserMayNotOpenSaysHowToGetAccess) {
    StartSim({"--model", "KR"});
    QStringList command{Program("km17ctl"), "--port", device,    "--folder", dir.path(),
                        "--timeout",        "1",      "--retry", "1",        "info"};
    // When run as root, the program runs as user and group 65534 with no extra groups, and the
    // test folder is opened to others so that user can use it.
    if (::geteuid() == 0) {
        // Root opens anything: run as nobody, who is not in the pseudo-terminal's group.
        if (QStandardPaths::findExecutable("setpriv").isEmpty()) GTEST_SKIP() << "no setpriv";
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
        command = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + command;
        command.prepend("setpriv");
    } else {
        // As an ordinary user, taking away every permission on the pseudo-terminal makes the open
        // fail.
        ASSERT_TRUE(QFile::setPermissions(device, {}));
    }
    QProcess p;
    // takeFirst leaves only the arguments in command, so the list holds the program followed by
    // its arguments.
    p.start(command.takeFirst(), command);
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("km17ctl: cannot open " + device + ": permission denied"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("udev rule")) << err.toStdString();
    // Root's group is never offered; any other group that owns the device is.
    if (QFileInfo(device).groupId() == 0)
        EXPECT_FALSE(err.contains("usermod")) << err.toStdString();
    else
        EXPECT_TRUE(err.contains("group \"" + QFileInfo(device).group() + "\"")) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
}

TEST_F(Km17ctl, HelpDocumentsEveryCommandAndOption) {
    const Outcome run = Ctl({"--help"});
    ASSERT_EQ(run.status, 0);
    // The general help must name every option and command with its argument form, and the exit
    // statuses.
    for (const char* word : {"--port DEVICE",
                             "--irda HOST:PORT",
                             "--simulate KM|KN|KR",
                             "--settings TEXT",
                             "--timeout S",
                             "--retry N",
                             "--folder DIR",
                             "--json",
                             "--record",
                             "--force",
                             "ports",
                             "info",
                             "read FILE",
                             "write FILE",
                             "set NAME=VALUE",
                             "clock [now|YYYY-MM-DDThh:mm:ss]",
                             "zero",
                             "span",
                             "power-off",
                             "alarm-test [warning|alarm|stel|twa|all|CODE]",
                             "monitor [--count N]",
                             "dump-flash FILE [--from N] [--to M]",
                             "dump-list FILE",
                             "batch --template FILE.seq",
                             "--db URL",
                             "history SERIAL",
                             "due [--within DAYS]",
                             "fleet export FILE.csv",
                             "Exit status"})
        EXPECT_TRUE(run.out.contains(QLatin1String(word))) << word;

    // Each command's own help must contain a phrase specific to it, for example dump-flash's block
    // range 0 to 511.
    const struct {
        const char* command;
        const char* mentions;
    } commands[] = {{"ports", "adapter"},
                    {"info", "-101"},
                    {"read", ".seq"},
                    {"write", "backups/"},
                    {"set", "UserPassword2"},
                    {"clock", "2099"},
                    {"zero", "zero calibration"},
                    {"span", "span calibration"},
                    {"power-off", "off"},
                    {"alarm-test", "once"},
                    {"monitor", "once a second"},
                    {"dump-flash", "0 to 511"},
                    {"dump-list", "flush ROM"},
                    {"batch", "0 only when none failed"}};
    for (const auto& c : commands) {
        const Outcome one = Ctl({c.command, "--help"});
        EXPECT_EQ(one.status, 0) << c.command;
        EXPECT_TRUE(one.out.contains(QLatin1String(c.mentions)))
            << c.command << ": " << one.out.toStdString();
    }
}

} // namespace e2e
