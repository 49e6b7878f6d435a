// The service comparisons: against the master settings and the check data reference.
#include "service_fixture.h"

#include "app/progress_window.h"

TEST_F(ServiceTest, CompareMasterReportsDifferencesAndPlaysItsSound) {
    Start(QStringLiteral("KR"));
    // No master loaded: the command is off, and run anyway it does nothing at all.
    EXPECT_FALSE(Button("cmdCompareMaster")->isEnabled());
    const QString before = window->InfoText();
    window->Service()->cmdCompareMaster_Click();
    EXPECT_EQ(window->InfoText(), before);
    EXPECT_TRUE(played.isEmpty());
    EXPECT_EQ(sim->commandCount(QStringLiteral("XP,R")), 0);

    Read();
    const QString serial = window->MainRecord().SerialNo();
    struct Case {
        QString file;     // the master: one serial number line
        QString expected; // the only new log line
        QColor colour;
        const char* sound;
    };
    const Case cases[] = {
        {QStringLiteral("IN,W,%1,\r\n").arg(serial), QStringLiteral(" Compare MASTER OK"), QColor(0, 255, 0),
         "OK.wav"},
        {QStringLiteral("IN,W,OTHER-SERIAL,\r\n"), QStringLiteral("Serial No. <> MASTER"), QColor(255, 0, 0),
         "NG.wav"},
    };
    for (const Case& c : cases) {
        const QString path = FolderPath(QStringLiteral("master.seq"));
        WriteImage(path, c.file.toLatin1());
        messages.openAnswer = path;
        window->cmdImportSetting_Click();
        played.clear();
        const int lines = window->InfoText().count(QLatin1Char('\n'));
        Click("cmdCompareMaster");
        EXPECT_EQ(window->InfoText().count(QLatin1Char('\n')), lines + 1) << c.expected.toStdString();
        EXPECT_TRUE(window->InfoText().endsWith(c.expected)) << window->InfoText().toStdString();
        EXPECT_EQ(LineColour(c.expected), c.colour);
        EXPECT_EQ(played, QStringList{ProgramPath(QString::fromLatin1(c.sound))});
        // The compared record is the instrument's, not the loaded file in the working record.
        EXPECT_EQ(sim->commandCount(QStringLiteral("XP,R")), 0);
    }
}

TEST_F(ServiceTest, CompareMasterWithoutAReadAsksTheInstrument) {
    Start(QStringLiteral("KR"));
    // Loading the file puts its serial number into the working record as well.
    const QString path = FolderPath(QStringLiteral("master.seq"));
    WriteImage(path, "IN,W,OTHER-SERIAL,\r\n");
    messages.openAnswer = path;
    window->cmdImportSetting_Click();
    Click("cmdCompareMaster");
    EXPECT_TRUE(Logged(QStringLiteral("Serial No. <> MASTER")));
    EXPECT_FALSE(Logged(QStringLiteral("Compare MASTER OK")));
    EXPECT_EQ(played, QStringList{ProgramPath(QStringLiteral("NG.wav"))});
    EXPECT_EQ(sim->commandCount(QStringLiteral("IN,R")), 1);
}

TEST_F(ServiceTest, CheckDataRunComparesTheLoggerAreaWithTheReference) {
    Start(QStringLiteral("KM"));
    // The simulated instrument's check pattern leaves its cleared logger memory erased.
    QByteArray erased(32768, '\xFF');
    struct Case {
        int changedByte; // -1: the reference matches
        const char* result;
        QColor colour;
    };
    const Case cases[] = {{-1, "  ... OK", QColor(0, 192, 0)},
                          {29000, "  ... OK", QColor(0, 192, 0)}, // records 224-254 are not compared
                          {32767, "  ... NG", QColor(255, 0, 0)}};
    for (const Case& c : cases) {
        QByteArray reference = erased;
        if (c.changedByte >= 0) reference[c.changedByte] = 0;
        WriteImage(ProgramPath(QStringLiteral("KM17_CheckKM.DAT")), reference);
        sim->state().flash = QByteArray(32768, '\x11');
        sim->clearCounters();
        messages.shown.clear();

        QString captionDuring;
        bool cancelOffered = true;
        int stateDuring = -1;
        OnCommand(QStringLiteral("EP,R,0000"), [&] {
            stateDuring = window->OperationState();
            if (frmUpload* progress = window->ProgressWindow()) {
                captionDuring = progress->windowTitle();
                cancelOffered = progress->CancelButton()->isVisibleTo(progress);
            }
        });
        Click("cmdWriteCheckData");
        ASSERT_EQ(messages.shown.size(), 1u); // the question only
        EXPECT_EQ(stateDuring, 6);
        EXPECT_EQ(captionDuring, LoadText(6056));
        EXPECT_FALSE(cancelOffered);
        // Cleared, written, read back, cleared again.
        EXPECT_EQ(sim->commandCount(QStringLiteral("XC,W")), 2);
        EXPECT_EQ(sim->commandCount(QStringLiteral("XY,W")), 2);
        EXPECT_EQ(sim->commandCount(QStringLiteral("XH,E")), 1);
        EXPECT_EQ(sim->commandCount(QStringLiteral("EP,R")), 512);
        EXPECT_TRUE(Logged(5473));
        // The run reads the serial number before the logger area.
        const QString line = LoadText(5388, window->MainRecord().SerialNo() + QLatin1String(c.result));
        ASSERT_FALSE(window->MainRecord().SerialNo().isEmpty());
        EXPECT_TRUE(window->InfoText().endsWith(line)) << window->InfoText().toStdString();
        EXPECT_EQ(LineColour(line), c.colour);
        EXPECT_EQ(window->OperationState(), 0);
        EXPECT_EQ(window->ProgressWindow(), nullptr);
        QObject::disconnect(sim.get(), &km17sim::Simulator::commandReceived, window.get(), nullptr);
    }

    // Saying No leaves the instrument's logger alone.
    sim->clearCounters();
    messages.answers = {MsgResult::No};
    Click("cmdWriteCheckData");
    EXPECT_EQ(sim->commandCount(), 0);
}

TEST_F(ServiceTest, CheckDataRunFailures) {
    struct Case {
        const char* dropped; // command the instrument never answers
        bool withReference;  // reference image beside the program
        QString box;         // the message shown at the end
        bool checkDataSent;  // whether the run got as far as writing the check pattern
    };
    const Case cases[] = {
        {"XC,W", true, QStringLiteral("Clear log data failed"), false},
        {"XY,W", true, QStringLiteral("Clear power log failed"), false},
        {"XH,E", true, QStringLiteral("Write check data failed"), true},
        {"EP,R,0005", true, QStringLiteral("Read check data failed"), true},
    };
    Start(QStringLiteral("KM"));
    for (const Case& c : cases) {
        QFile::remove(ProgramPath(QStringLiteral("KM17_CheckKM.DAT")));
        if (c.withReference)
            WriteImage(ProgramPath(QStringLiteral("KM17_CheckKM.DAT")), QByteArray(32768, '\xFF'));
        sim->faults().drop.clear();
        if (c.dropped) sim->faults().drop = {{QString::fromLatin1(c.dropped), 0}};
        sim->clearCounters();
        messages.shown.clear();
        const int lines = window->InfoText().count(LoadText(5388, QString()).trimmed());
        Click("cmdWriteCheckData");
        ASSERT_EQ(messages.shown.size(), 2u) << c.box.toStdString();
        EXPECT_TRUE(messages.shown[1].text.contains(c.box)) << messages.shown[1].text.toStdString();
        EXPECT_EQ(sim->commandCount(QStringLiteral("XH,E")) > 0, c.checkDataSent) << c.box.toStdString();
        // No verdict without a comparison.
        EXPECT_EQ(window->InfoText().count(LoadText(5388, QString()).trimmed()), lines)
            << c.box.toStdString();
        EXPECT_EQ(window->OperationState(), 0);
        EXPECT_TRUE(Button("cmdWriteCheckData")->isEnabled());
    }
}

// The run clears the instrument's logs first: a reference that cannot judge the result must stop
// it before anything is sent.
TEST_F(ServiceTest, CheckDataRunNeedsAWholeReadableReferenceFirst) {
    Start(QStringLiteral("KM"));
    const QString reference = ProgramPath(QStringLiteral("KM17_CheckKM.DAT"));
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* reason; // part of the box's text
    };
    const Case cases[] = {
        {"missing", [] {}, "KM17_CheckKM.DAT"},
        {"a folder", [&] { QDir().mkpath(reference); }, "KM17_CheckKM.DAT"},
        {"short", [&] { WriteImage(reference, QByteArray(1000, '\xFF')); }, "1000 bytes"},
    };
    for (const Case& c : cases) {
        QFile::remove(reference);
        QDir(reference).removeRecursively();
        c.prepare();
        sim->clearCounters();
        messages.shown.clear();
        Click("cmdWriteCheckData");
        ASSERT_EQ(messages.shown.size(), 1u) << c.name; // no question: the box says why
        EXPECT_TRUE(messages.shown[0].text.contains(QLatin1String(c.reason)))
            << c.name << ": " << messages.shown[0].text.toStdString();
        EXPECT_EQ(sim->commandCount(), 0) << c.name;
        EXPECT_EQ(window->OperationState(), 0);
        EXPECT_TRUE(Button("cmdWriteCheckData")->isEnabled());
    }
}

TEST_F(ServiceTest, LoggerAreaCheckDownloadsAndCompares) {
    Start(QStringLiteral("KN"));
    QByteArray flash(32768, '\x5A');
    sim->state().flash = flash;
    flash[100] = 0;
    WriteImage(ProgramPath(QStringLiteral("KM17_CheckOXY.DAT")), flash);

    messages.answers = {MsgResult::No};
    Click("cmdLoggerAreaCheck");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadText(5386));
    EXPECT_EQ(messages.shown[0].title, LoadText(5387));
    EXPECT_EQ(sim->commandCount(QStringLiteral("EP,R")), 0);

    Click("cmdLoggerAreaCheck");
    EXPECT_EQ(sim->commandCount(QStringLiteral("EP,R")), 512);
    EXPECT_EQ(sim->commandCount(QStringLiteral("XC,W")), 0);
    const QString line = LoadText(5388, window->MainRecord().SerialNo() + QStringLiteral("  ... NG"));
    EXPECT_EQ(LineColour(line), QColor(255, 0, 0)) << window->InfoText().toStdString();
}
