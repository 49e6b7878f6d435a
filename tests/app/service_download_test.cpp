// The service downloads: the logger image and the FRAM dump list, their retries, cancels and files.
#include "service_fixture.h"

#include "app/progress_window.h"
#include "fleet/fleet_store.h"

TEST_F(ServiceTest, LoggerDownloadWritesTheImage) {
    Start(QStringLiteral("KM"));
    // The bytes follow i*7 rather than one fixed value, so the file comparison below checks the
    // contents of every block.
    QByteArray flash(32768, '\0');
    for (int i = 0; i < flash.size(); ++i)
        flash[i] = char(i * 7);
    sim->state().flash = flash;

    int stateDuring = -1;
    QString captionDuring;
    bool cancelOffered = false;
    // Block 0x100 is requested partway through the download, so the hook samples the operation
    // state, the caption and whether cancel is offered while the download runs.
    OnCommand(QStringLiteral("EP,R,0100"), [&] {
        stateDuring = window->OperationState();
        if (frmUpload* progress = window->ProgressWindow()) {
            captionDuring = progress->windowTitle();
            cancelOffered = progress->CancelButton()->isVisibleTo(progress);
        }
    });
    Click("cmdDownloadLogger");

    EXPECT_TRUE(Logged(5465));
    EXPECT_FALSE(Logged(5469));
    EXPECT_TRUE(Logged(LoadText(5236, QDir::toNativeSeparators(FolderPath(QStringLiteral("KM17.DAT"))))));
    EXPECT_EQ(stateDuring, 1);
    EXPECT_EQ(captionDuring, LoadText(6056));
    EXPECT_TRUE(cancelOffered);
    EXPECT_EQ(window->OperationState(), 0);
    EXPECT_EQ(window->ProgressWindow(), nullptr);
    EXPECT_TRUE(Button("cmdDownloadLogger")->isEnabled());
    // With nothing lost, each block is read once: 512 block reads make up the 32768-byte image.
    EXPECT_EQ(sim->commandCount(QStringLiteral("EP,R")), 512);
    QFile image(FolderPath(QStringLiteral("KM17.DAT")));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_EQ(image.readAll(), flash);
    EXPECT_TRUE(TrafficLog().contains(LoadText(5523, QString())));
}

TEST_F(ServiceTest, LoggerDownloadTriesOnceMoreAfterABlockTimeOut) {
    // Block 0x10 lost once: a second attempt completes. Lost twice: the download fails.
    for (const int losses : {1, 2}) {
        // Cleared before each loss count, so every pass starts from a new window and new options.
        window.reset();
        options = {};
        Start(QStringLiteral("KN"));
        // The command goes unanswered the given number of times; a count of 0, as used elsewhere,
        // means it is never answered.
        sim->faults().drop = {{QStringLiteral("EP,R,0010"), losses}};
        QStringList labels;
        // VP,R is sent once at the start of each attempt, so the progress label captured there
        // shows which attempt is running.
        OnCommand(QStringLiteral("VP,R"), [&] {
            if (window->ProgressWindow()) labels << window->ProgressWindow()->Message();
        });
        Click("cmdDownloadLogger");
        ASSERT_EQ(labels.size(), 2) << losses;
        EXPECT_EQ(labels[1], QStringLiteral("One more time !"));
        EXPECT_EQ(sim->commandCount(QStringLiteral("VP,R")), 2);
        EXPECT_EQ(Logged(5469), losses == 2) << losses;
        EXPECT_EQ(window->InfoText().contains(LoadText(5236, QString()).trimmed()), losses == 1) << losses;
        EXPECT_EQ(LineColour(LoadText(5469)), losses == 2 ? QColor(255, 0, 0) : QColor());
        // Traced: blocks 0x00 to 0x0F plus the lost 0x10 make 17 requests. With one loss, the
        // retry starts again at block 0 and reads all 512 (529 in all). With two losses, the retry
        // also stops at 0x10 (34 in all).
        EXPECT_EQ(sim->commandCount(QStringLiteral("EP,R")), losses == 1 ? 16 + 1 + 512 : 16 + 1 + 16 + 1);
    }
}

TEST_F(ServiceTest, LoggerDownloadStopsAtTheUsersCancelWithoutRetry) {
    Start(QStringLiteral("KM"));
    // Cancel is pressed when block 0x20 is requested. A single VP,R shows no retry followed, and
    // fewer than 40 reads show the download stopped soon after.
    OnCommand(QStringLiteral("EP,R,0020"), [&] {
        if (window->ProgressWindow()) window->ProgressWindow()->CancelButton()->click();
    });
    Click("cmdDownloadLogger");
    EXPECT_EQ(sim->commandCount(QStringLiteral("VP,R")), 1);
    EXPECT_LT(sim->commandCount(QStringLiteral("EP,R")), 40);
    EXPECT_FALSE(Logged(5469));
    EXPECT_FALSE(window->InfoText().contains(LoadText(5236, QString()).trimmed()));
    EXPECT_EQ(window->OperationState(), 0);
    EXPECT_TRUE(Button("cmdDownloadLogger")->isEnabled());
}

TEST_F(ServiceTest, FramDumpListIntoDumpFile) {
    Start(QStringLiteral("KR"));
    // The first click is answered No: the question appears, and nothing is sent to the instrument.
    messages.answers = {MsgResult::No};
    Click("cmdFramDump");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadText(5379));
    EXPECT_EQ(messages.shown[0].title, LoadText(5378));
    EXPECT_EQ(sim->commandCount(QStringLiteral("EF,R")), 0);

    QString caption, label;
    int stateDuring = -1;
    OnCommand(QStringLiteral("EF,R"), [&] {
        stateDuring = window->OperationState();
        caption = window->ProgressWindow() ? window->ProgressWindow()->windowTitle() : QString();
        label = window->ProgressWindow() ? window->ProgressWindow()->Message() : QString();
    });
    Click("cmdFramDump");
    EXPECT_EQ(stateDuring, 1);
    EXPECT_EQ(caption, LoadText(6019));
    EXPECT_EQ(label, LoadText(5445));
    EXPECT_TRUE(Logged(QStringLiteral("Dump List Download () Start.")));
    EXPECT_TRUE(Logged(QStringLiteral("Dump List Download () Finished.")));
    EXPECT_TRUE(Logged(LoadText(5237, QDir::toNativeSeparators(FolderPath(QStringLiteral("DumpEF.dat"))))));
    EXPECT_EQ(window->OperationState(), 0);
    QFile list(FolderPath(QStringLiteral("DumpEF.dat")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(list.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral(";\tKM-17 Data Logger Program\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Total Download Time = ")));
    const QString log = TrafficLog();
    EXPECT_TRUE(log.contains(QStringLiteral("--- Dump List Download Started. ---(")));
    EXPECT_TRUE(log.contains(QStringLiteral("--- Dump List Download Finished. ---(")));

    // With live readings polling the link, the dump does not start.
    messages.shown.clear();
    sim->clearCounters();
    // Live readings are switched on only around this click and off right after, so the link does
    // not stay polling after the check.
    window->Link().setRunDensty(true);
    Click("cmdFramDump");
    window->Link().setRunDensty(false);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadText(5367));
    EXPECT_EQ(messages.shown[0].title, LoadText(5368));
    EXPECT_EQ(sim->commandCount(QStringLiteral("EF,R")), 0);
}

TEST_F(ServiceTest, FramDumpThatFailsIsNotReportedFinished) {
    Start(QStringLiteral("KM"));
    // EF,R is never answered, so the dump fails on its first command.
    sim->faults().drop = {{QStringLiteral("EF,R"), 0}};
    Click("cmdFramDump");
    EXPECT_FALSE(Logged(QStringLiteral("Dump List Download () Finished.")));
    EXPECT_TRUE(Logged(5469));
    EXPECT_EQ(window->OperationState(), 0);
}

// Both downloads go through the session: each leaves one dump row in the fleet records, named by
// the instrument read before, and the dump command is on the wire once per attempt.
TEST_F(ServiceTest, DownloadsAreRecordedInTheFleet) {
    Start(QStringLiteral("KM"));
    // The read comes first so the serial number exists to name the fleet rows.
    Read();
    messages.answers = {MsgResult::Yes};
    Click("cmdDownloadLogger");
    Click("cmdFramDump");
    EXPECT_EQ(sim->commandCount(QStringLiteral("EP,R")), 512);
    EXPECT_EQ(sim->commandCount(QStringLiteral("EF,R")), 1);

    FleetStore store;
    // Opens the fleet records at their default location inside this test's folder and prints the
    // store's error if that fails.
    ASSERT_TRUE(store.Open(FleetParseLocation(FleetDefaultPath(dir.path()), nullptr)))
        << store.Error().toStdString();
    int dumps = 0;
    // History is looked up by the trimmed serial number. Only Dump rows are counted: one per
    // download, each marked ok.
    for (const FleetEvent& e : store.History(window->MainRecord().SerialNo().trimmed()))
        if (e.kind == FleetOperation::Dump) {
            ++dumps;
            EXPECT_TRUE(e.ok) << e.message.toStdString();
        }
    EXPECT_EQ(dumps, 2);
}
