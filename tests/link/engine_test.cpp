// The exchange engine driven tick by tick on a fake port: framing, the block loop, re-sends,
// time-outs, the connect sequence, line events and binary blocks.
#include "link_fixture.h"
#include "support/link_probe.h"

#include <QSignalSpy>
#include <stdexcept>

namespace {

// Returns a string of n ACK characters, used to build the acknowledgement frames the engine is
// expected to write.
QString Ctl6(int n) {
    return QString(n, Ctl::ACK);
}

} // namespace

TEST(BuildFrame, CheckCharactersAndTerminator) {
    struct Case {
        QString text;
        QChar terminator;
        QString check;
    };
    // "AO,R," makes the sum from STX to ETX exactly 512.
    const Case cases[] = {{"RC,R,", Ctl::EOT, "FB"}, {"AO,R,", Ctl::EOT, "00"}, {"XP,R,", Ctl::ETB, "E8"}};
    for (const Case& c : cases) {
        // A frame is STX, "0001", the text, ETX, two hex check characters and the chosen
        // terminator.
        const QString frame = uclKtif::BuildFrame(c.text, c.terminator);
        EXPECT_EQ(frame, Ctl::STX + QStringLiteral("0001") + c.text + Ctl::ETX + c.check + c.terminator)
            << c.text;
    }
}

using Engine = LinkFixture;

TEST_F(Engine, SendLogsTheRenderedFrameAndResetsTheExchange) {
    Connect();
    LinkProbe::Engine(link).setRetryCount(2);
    Send("RC,R,", LinkStatus::WaitRead);
    // The frame ends with EOT because Send builds it with that terminator.
    EXPECT_EQ(port->LastWrite(), Frame("RC,R,"));
    // Send resets the retry count left at 2 above, so the new exchange starts with all its
    // retries.
    EXPECT_EQ(LinkProbe::Engine(link).RetryCount(), 0);
    EXPECT_FALSE(link.ReceivedSinceSend());
    // The log writes control characters as bracketed names, so a frame can be read as text.
    EXPECT_TRUE(LogText().contains(" W : [STX]0001RC,R,[ETX]FB[EOT]\r\n"));
}

TEST_F(Engine, TwoBlocksInOneArrivalAreBothHandledInOrder) {
    Connect();
    Send("EF,R,", LinkStatus::ListDump);
    port->ClearWrites();
    const QString first = Reply("EF,R,1,first", Ctl::ETB);
    const QString second = Reply("EF,R,2,second", Ctl::EOT);
    port->Feed(first + second);

    // Both blocks are parsed even though they arrived in a single read, and each one is parsed in
    // full.
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[0], first);
    EXPECT_EQ(parsed[1], second);
    // Only the ETB block is acknowledged. The EOT block ends the list and sets Done, so nothing
    // more is written.
    ASSERT_EQ(port->Writes().size(), 1);
    EXPECT_EQ(port->Writes()[0], Frame(Ctl::ACK + QStringLiteral("EF,R,"), Ctl::ETB));
    EXPECT_EQ(link.Status(), LinkStatus::Done);
    EXPECT_EQ(LinkProbe::Engine(link).CurrentBlock(), second);
}

TEST_F(Engine, AcknowledgementIsBuiltFromTheLastFrameSent) {
    Connect();
    Send("EF,R,", LinkStatus::ListDump);
    // Each acknowledgement is the text of the last frame sent with one ACK added at the front and
    // the last character dropped, so it stays six characters long. For example, "EF,R," becomes
    // ACK "EF,R,", then ACK ACK "EF,R", and once the text is six ACKs it no longer changes.
    const QString expected[] = {Ctl6(1) + "EF,R,", Ctl6(2) + "EF,R", Ctl6(3) + "EF,", Ctl6(4) + "EF",
                                Ctl6(5) + "E",     Ctl6(6),          Ctl6(6)};
    for (const QString& text : expected) {
        port->Feed(Reply("EF,R,1,00", Ctl::ETB));
        EXPECT_EQ(port->LastWrite(), Frame(text, Ctl::ETB));
    }
    // Every reply ended with ETB, so the list is still open.
    EXPECT_EQ(link.Status(), LinkStatus::ListDump);
}

TEST_F(Engine, LineEndOnlyArrivalResendsThenFailsWithoutLooping) {
    Connect();
    link.setRetry(2);
    Send("XP,R,", LinkStatus::WaitRead);
    QSignalSpy retries(&link, &uclKtif::ConnectRetry);

    port->Feed(QByteArray("\r"));
    // The first bare line end counts as a lost answer: the command is re-sent, and no ConnectRetry
    // is raised yet.
    EXPECT_EQ(port->Writes().size(), 2);
    EXPECT_EQ(retries.count(), 0);
    port->Feed(QByteArray("\r"));
    EXPECT_EQ(port->Writes().size(), 3);
    ASSERT_EQ(retries.count(), 1);
    // The second re-send raises ConnectRetry, carrying the retry number 2.
    EXPECT_EQ(retries[0][0].value<qint16>(), 2);

    port->Feed(QByteArray("\r"));
    // With both retries used up, the third line end fails the exchange without writing anything,
    // and nothing is parsed.
    EXPECT_EQ(port->Writes().size(), 3);
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    EXPECT_TRUE(parsed.isEmpty());
}

TEST_F(Engine, LineEndsInsideAReplyWaitForItsEnd) {
    Connect();
    Send("LI,R,", LinkStatus::WaitRead);
    const QString reply = Reply("LI,R,line1\rline2\rline3");
    // The cut falls just after the first CR inside the reply. A line end that arrives in the
    // middle of a started reply must not count as a bare line end.
    const qsizetype cut = reply.indexOf(Ctl::CR) + 1;
    port->Feed(reply.left(cut));
    EXPECT_EQ(port->Writes().size(), 1); // no re-send
    port->Feed(reply.mid(cut));
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(parsed[0], reply);
    EXPECT_EQ(link.Status(), LinkStatus::Done);
}

TEST_F(Engine, RefusedReplyIsResentOrRequestedAgain) {
    // This parser refuses every block, so each reply counts as a bad answer.
    accept = [](QString&, ParseContext&, ParserHost&) { return false; };
    Connect();
    link.setRetry(1);

    Send("XP,R,", LinkStatus::WaitRead);
    port->Feed(Reply("XP,R,zz"));
    // With retry 1, the first refusal re-sends the same frame and the exchange keeps waiting; the
    // second refusal fails it after two writes.
    EXPECT_EQ(port->LastWrite(), Frame("XP,R,"));
    EXPECT_EQ(link.Status(), LinkStatus::WaitRead);
    port->Feed(Reply("XP,R,zz"));
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    EXPECT_EQ(port->Writes().size(), 2);

    // A refused block of a list dump is asked for again with a NAK block request.
    Send("EF,R,", LinkStatus::ListDump);
    port->Feed(Reply("EF,R,1,zz", Ctl::ETB));
    EXPECT_EQ(port->LastWrite(), Frame(Ctl::NAK + QStringLiteral("EF,R,"), Ctl::ETB));
}

TEST_F(Engine, IhCommandsRepeatSevenCharacters) {
    Connect();
    Send("IH,R,0001", LinkStatus::ListDump);
    port->Feed(Reply("IH,R,0001,data", Ctl::ETB));
    // For IH commands, the acknowledgement keeps seven characters of the command, "IH,R,00", after
    // the ACK, rather than the usual five.
    EXPECT_EQ(port->LastWrite(), Frame(Ctl::ACK + QStringLiteral("IH,R,00"), Ctl::ETB));
}

TEST_F(Engine, TimeoutResendsOnTheTickAfterTheCountdown) {
    Connect();
    link.setTimeout(3);
    link.setRetry(3);
    EXPECT_EQ(link.Timeout(), 3);
    Send("XP,R,", LinkStatus::WaitRead);

    for (int resend = 1; resend <= 3; ++resend) {
        // Timeout 3 is a countdown of 30 ticks, so on each round the re-send goes out on the 31st
        // tick.
        Ticks(30);
        EXPECT_EQ(port->Writes().size(), resend) << "before re-send " << resend;
        Ticks(1);
        EXPECT_EQ(port->Writes().size(), resend + 1);
        EXPECT_EQ(port->LastWrite(), Frame("XP,R,"));
    }
    Ticks(30);
    EXPECT_EQ(link.Status(), LinkStatus::WaitRead);
    Ticks(1);
    // After the third re-send, one more countdown fails the exchange, with four writes in all.
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    EXPECT_EQ(port->Writes().size(), 4);
}

TEST_F(Engine, RetryZeroFailsOnFirstExpiry) {
    Connect();
    link.setTimeout(3);
    link.setRetry(0);
    Send("XP,R,", LinkStatus::WaitRead);
    Ticks(30);
    EXPECT_EQ(link.Status(), LinkStatus::WaitRead);
    Ticks(1);
    // With no retries, the first expiry fails the exchange at once, after only the original write.
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    EXPECT_EQ(port->Writes().size(), 1);
}

TEST_F(Engine, ExpiryOutsideAnExchangeKeepsIdleAndDoneAndEndsACancel) {
    struct Case {
        int before;
        int after;
    };
    for (const Case c : {Case{LinkStatus::Idle, LinkStatus::Idle}, Case{LinkStatus::Done, LinkStatus::Done},
                         Case{LinkStatus::Cancelled, LinkStatus::Idle}}) {
        Connect();
        link.setRetry(0);
        link.setTimeout(0);
        // With timeout 0, the countdown expires within two ticks. Idle and Done are left
        // unchanged, while Cancelled falls back to Idle.
        link.setStatus(c.before);
        Ticks(2);
        EXPECT_EQ(link.Status(), c.after) << c.before;
    }
}

// An action whose answer went missing may still have been carried out: whichever way the answer
// is lost, the action is not sent again and the exchange fails.
TEST_F(Engine, ActionsAreNeverResentOnAnyPath) {
    // This parser refuses every answer, so NAK replies and bare line ends both count as lost
    // answers.
    accept = [](QString&, ParseContext&, ParserHost&) { return false; };
    enum class Lost { Timeout, Refused, LineEnd };
    for (const QString command : {"SZ,W,1", "S1,W,", "UX,W,", "XC,W,", "XY,W,", "RA,W,80"}) {
        for (const Lost lost : {Lost::Timeout, Lost::Refused, Lost::LineEnd}) {
            Connect();
            link.setTimeout(1);
            link.setRetry(2);
            Send(command, LinkStatus::WaitWrite);
            // Only what is written after the command itself matters: none of it may be a re-send.
            port->ClearWrites();
            for (int i = 0; i < 3; ++i) {
                if (lost == Lost::Timeout)
                    Ticks(i == 0 ? 11 : 1); // countdown, then one tick per retry
                else
                    port->Feed(lost == Lost::Refused ? Reply(command.left(5) + Ctl::NAK) : QString("\r"));
            }
            // The time-out path needs one more tick before it reaches Failed; the other paths need
            // none.
            Ticks(lost == Lost::Timeout ? 1 : 0);
            EXPECT_EQ(link.Status(), LinkStatus::Failed) << command.toStdString() << " " << int(lost);
            EXPECT_TRUE(port->Writes().isEmpty()) << command.toStdString() << " " << int(lost);
        }
    }

    // A line end while nothing is awaited answers nothing: no re-send, the result stands.
    accept = [](QString&, ParseContext&, ParserHost&) { return true; };
    Connect();
    Send("XP,R,", LinkStatus::WaitRead);
    // The reply is accepted and the exchange is Done before the line end arrives.
    port->Feed(Reply("XP,R,0001"));
    port->ClearWrites();
    port->Feed(QByteArray("\r"));
    EXPECT_TRUE(port->Writes().isEmpty());
    EXPECT_EQ(link.Status(), LinkStatus::Done);
}

// The link keeps what went wrong with the last failed exchange, for the caller to report.
TEST_F(Engine, FailedExchangeKeepsItsCauseAndCommand) {
    accept = [](QString&, ParseContext&, ParserHost&) { return false; };
    QString spoilt = Reply("XP,R,0001");
    // Changes the character just before the last one to 'A' or 'B', whichever differs from what is
    // there, so the check no longer matches.
    spoilt[spoilt.size() - 2] = spoilt[spoilt.size() - 2] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::function<void()> happen;
        ExchangeFault cause;
    };
    const Case cases[] = {
        {"silence", [&] { Ticks(3); }, ExchangeFault::NoAnswer},
        {"NAK", [&] { port->Feed(Reply(QStringLiteral("XP,R,") + Ctl::NAK)); }, ExchangeFault::Refused},
        {"bare NAK", [&] { port->Feed(Reply(QString(Ctl::NAK))); }, ExchangeFault::Refused},
        {"refused once, then silence",
         [&] {
             link.setRetry(1); // the re-send goes unanswered
             port->Feed(Reply(QStringLiteral("XP,R,") + Ctl::NAK));
             Ticks(3);
         },
         ExchangeFault::Refused},
        {"other reply", [&] { port->Feed(Reply("XP,R,zz")); }, ExchangeFault::BadReply},
        {"line end", [&] { port->Feed(QByteArray("\r")); }, ExchangeFault::BadReply},
        {"bad check", [&] { port->Feed(spoilt); }, ExchangeFault::BadCheck},
        {"framing error", [&] { port->Inject(CommCode::Frame); }, ExchangeFault::LineError},
        {"cancel",
         [&] {
             link.setCancel(true);
             port->Feed(Reply("XP,R,0001"));
         },
         ExchangeFault::Cancelled},
    };
    for (const Case& c : cases) {
        Connect();
        link.setCancel(false);
        link.setTimeout(0);
        link.setRetry(0);
        Send("XP,R,", LinkStatus::WaitRead);
        // Each new exchange starts with no recorded cause.
        EXPECT_EQ(link.LastFailure().Cause, ExchangeFault::None) << c.what;
        c.happen();
        EXPECT_EQ(link.LastFailure().Cause, c.cause) << c.what;
        // The recorded command is "XP,R", without its trailing comma.
        EXPECT_EQ(link.LastFailure().Command, "XP,R") << c.what;
    }
    EXPECT_EQ(DescribeFailure({ExchangeFault::Refused, "SZ,W"}), "the instrument refused SZ,W");
    EXPECT_EQ(DescribeFailure({ExchangeFault::NoAnswer, "EP,R"}), "no answer to EP,R");

    // Block requests of a list carry on the command that started it.
    link.setCancel(false);
    link.setRetry(0);
    Send("EF,R,", LinkStatus::ListDump);
    accept = [](QString&, ParseContext&, ParserHost&) { return true; };
    // The ETB block is accepted and acknowledged. The block request that follows it then goes
    // unanswered.
    port->Feed(Reply("EF,R,1,00", Ctl::ETB));
    Ticks(2);
    EXPECT_EQ(link.LastFailure().Cause, ExchangeFault::NoAnswer);
    EXPECT_EQ(link.LastFailure().Command, "EF,R");
}

TEST_F(Engine, ListDumpTimeoutResendsTheCommandOrTheBlockRequest) {
    Connect();
    link.setTimeout(0);
    link.setRetry(5);
    Send("EF,R,", LinkStatus::ListDump);
    // Timeout 0 expires on the first tick. Before any block has arrived, the command itself is
    // re-sent.
    Ticks(1);
    EXPECT_EQ(port->LastWrite(), Frame("EF,R,"));
    port->Feed(Reply("EF,R,1,00", Ctl::ETB)); // acknowledged: the last frame now ends with ETB
    Ticks(1);
    // Once a block has been acknowledged, the re-send is NAK followed by the acknowledgement text
    // ACK "EF,R", still ending with ETB.
    EXPECT_EQ(port->LastWrite(), Frame(Ctl::NAK + Ctl6(1) + QStringLiteral("EF,R"), Ctl::ETB));
}

TEST_F(Engine, ConnectProbesUntilRetriesAreUsedUp) {
    link.setPortOpen(false);
    link.setRetry(12);
    QSignalSpy retries(&link, &uclKtif::ConnectRetry);
    QSignalSpy alarms(&link, &uclKtif::AlarmMessage);
    link.setPortOpen(true);

    Ticks(1); // the modem lines come up and the first probe goes out
    EXPECT_EQ(LinkProbe::Engine(link).Mode(), LinkMode::Connecting);
    EXPECT_EQ(link.Status(), LinkStatus::WaitRead);
    // Each probe waits 11 ticks, is dropped on the 11th and the next goes out on the 12th.
    Ticks(12 * 12);
    // Retry 12 gives 12 probes in all, and every one of them is RC,R,.
    EXPECT_EQ(port->Writes().size(), 12);
    for (const QByteArray& write : port->Writes())
        EXPECT_EQ(write, Frame("RC,R,"));
    // ConnectRetry is raised only twice during the sequence, carrying 1 and 2.
    ASSERT_EQ(retries.count(), 2);
    EXPECT_EQ(retries[0][0].value<qint16>(), 1);
    EXPECT_EQ(retries[1][0].value<qint16>(), 2);
    ASSERT_EQ(alarms.count(), 1);
    EXPECT_EQ(alarms[0][0].toString(), "17-Series No Response. Check Port,Cable And Power.\r\n");
    // When the probes run out, the link gives one alarm, turns off and reports NotConnected.
    EXPECT_EQ(LinkProbe::Engine(link).Mode(), LinkMode::Off);
    EXPECT_EQ(link.Status(), LinkStatus::NotConnected);

    // Once the link is off, no further probes are sent and no second alarm is raised.
    Ticks(50);
    EXPECT_EQ(port->Writes().size(), 12);
    EXPECT_EQ(alarms.count(), 1);
    EXPECT_TRUE(LogText().contains("---StartUp Connect Sequence Started---"));
}

TEST_F(Engine, AnsweredProbeConnectsOnce) {
    // This parser accepts only replies that mention 17-SERIES, and raises OnConnect only while the
    // context is not yet connected.
    accept = [](QString& block, ParseContext& context, ParserHost& host) {
        if (!block.toUpper().contains("17-SERIES")) return false;
        if (!context.Connected) {
            context.Connected = true;
            host.RaiseOnConnect();
        }
        return true;
    };
    QSignalSpy connects(&link, &uclKtif::OnConnect);
    Ticks(1);
    ASSERT_EQ(port->LastWrite(), Frame("RC,R,"));
    port->Feed(Reply("RC,R,17-Series,KR"));
    EXPECT_TRUE(link.Connected());
    EXPECT_EQ(link.Status(), LinkStatus::Done);
    // After connecting, the keep-alive reload is 5 and probing stops.
    EXPECT_EQ(LinkProbe::Engine(link).KeepAliveReload(), 5);
    Ticks(30);
    EXPECT_EQ(port->Writes().size(), 1); // no more probes

    Send("RC,R,", LinkStatus::WaitRead);
    port->Feed(Reply("RC,R,17-Series,KR"));
    // The second probe reply finds the context already connected, so OnConnect stays at one.
    EXPECT_EQ(connects.count(), 1);
}

TEST_F(Engine, KeepAliveServiceRunsEveryTickBeforeConnectionAndEverySixthAfter) {
    class CountingPort : public FakePort {
    public:
        CountingPort()
            : FakePort(TransportKind::Irda) {}
        void Service() override { ++calls; }
        int calls = 0;
    };
    auto counting = std::make_unique<CountingPort>();
    CountingPort* irda = counting.get();
    link.setTransport(std::move(counting));
    link.setSerialComm(true); // keep the fake serial port active; the service runs anyway
    Ticks(12);
    // Before connection, the transport's service runs on every tick: 12 ticks give 12 calls.
    EXPECT_EQ(irda->calls, 12);
    LinkProbe::Engine(link).RaiseOnConnect();
    irda->calls = 0;
    Ticks(12);
    // After connection, 12 ticks give 2 calls, one every sixth tick.
    EXPECT_EQ(irda->calls, 2);
}

TEST_F(Engine, ModemLinesDroppingDisconnects) {
    QSignalSpy disconnects(&link, &uclKtif::OnDisconnect);
    for (int waiting : {LinkStatus::Idle, LinkStatus::WaitRead}) {
        // The lines are raised first, so that each round starts from a link that is up.
        port->setModemLines(ModemCts | ModemDsr);
        Ticks(1);
        Connect();
        link.setStatus(waiting);
        port->setModemLines(0);
        Ticks(1);
        EXPECT_EQ(LinkProbe::Engine(link).Mode(), LinkMode::Off);
        // An exchange still waiting fails instead of reading as a success.
        EXPECT_EQ(link.Status(), waiting == LinkStatus::Idle ? LinkStatus::Done : LinkStatus::Failed);
    }
    // Each of the two drops raises exactly one disconnect.
    EXPECT_EQ(disconnects.count(), 2);

    // Either line coming back starts the connect sequence again.
    port->setModemLines(ModemDsr);
    Ticks(1);
    EXPECT_EQ(LinkProbe::Engine(link).Mode(), LinkMode::Connecting);
}

TEST_F(Engine, SerialLineErrorsAreLoggedAndFailTheExchange) {
    // A fixed clock lets the logged date be matched exactly.
    SetClock([] { return QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)); });
    struct Case {
        int code;
        const char* message;
        int status;
    };
    const Case cases[] = {
        {1001, "Break Signal Found. Date = ", LinkStatus::WaitRead},
        {1004, "Flame Error. Date = ", LinkStatus::Failed},
        {1006, "Port Over Run. Date = ", LinkStatus::Failed},
        {1008, "Receive Buffer Over Flow. Date = ", LinkStatus::Failed},
        {1009, "Parity Error. Date = ", LinkStatus::Failed},
        {1010, "Send Buffer Over Flow. Date = ", LinkStatus::Failed},
        {1011, "Device Control Memory Error. Date = ", LinkStatus::Failed},
    };
    const QString date = FormatGeneralDate(Now());
    Connect();
    for (const Case& c : cases) {
        link.setStatus(LinkStatus::WaitRead);
        const qint16 errors = LinkProbe::Engine(link).LineErrors();
        port->Inject(c.code);
        EXPECT_EQ(link.Status(), c.status) << c.code;
        EXPECT_EQ(LinkProbe::Engine(link).LineErrors(), errors + 1) << c.code;
        EXPECT_TRUE(LogText().contains(QString::fromLatin1(c.message) + date)) << c.code;
    }
    port->Feed(Reply("XP,R,0001"));
    // An accepted reply resets the line-error count to zero.
    EXPECT_EQ(LinkProbe::Engine(link).LineErrors(), 0);

    // A full send buffer is ignored while connecting.
    LinkProbe::Engine(link).setMode(LinkMode::Connecting);
    link.setStatus(LinkStatus::WaitRead);
    port->Inject(1010);
    EXPECT_EQ(link.Status(), LinkStatus::WaitRead);
    EXPECT_EQ(LinkProbe::Engine(link).LineErrors(), 0);
    SetClock({});
}

TEST_F(Engine, CancelEndsTheNextArrival) {
    Connect();
    link.setRetry(1);
    link.setTimeout(0);
    Send("XP,R,", LinkStatus::WaitRead);
    link.setCancel(true);
    port->Feed(Reply("XP,R,0001"));
    // The reply that arrives after a cancel is discarded unparsed, and the receive buffer is
    // emptied with it.
    EXPECT_EQ(link.Status(), LinkStatus::Cancelled);
    EXPECT_TRUE(parsed.isEmpty());
    EXPECT_TRUE(LinkProbe::Engine(link).ReceiveBuffer().isEmpty());
    Ticks(2);
    // Timeout 0 lets the countdown expire within two ticks, and that expiry turns Cancelled into
    // Idle.
    EXPECT_EQ(link.Status(), LinkStatus::Idle);
}

TEST_F(Engine, BinaryBlockArrivesInPiecesAtItsOffset) {
    const QString image = dir.filePath("flash.bin");
    // FillBlank writes a 32768-byte image of 0xFF, that is, 512 blocks of 64 bytes.
    ASSERT_TRUE(Transport::FillBlank(image, 32768));
    Connect();
    link.setBinDumpPath(image);
    // Block 255 starts at 64 * 255 = 16320.
    LinkProbe::Engine(link).Bin.Offset = 64 * 255;
    LinkProbe::Engine(link).Bin.Received = 0;
    link.DataSend(uclKtif::BuildFrame("EP,R,00FF", Ctl::EOT), true);
    link.setStatus(LinkStatus::Binary);

    QByteArray block;
    for (int i = 0; i < 64; ++i)
        block += char(i);
    port->Feed(block.left(20));
    port->Feed(block.mid(20, 20));
    // After 40 of the 64 bytes, the block is still incomplete.
    EXPECT_EQ(link.Status(), LinkStatus::Binary);
    port->Feed(block.mid(40) + QByteArray("extra")); // bytes past the block are dropped
    EXPECT_EQ(link.Status(), LinkStatus::Done);
    EXPECT_TRUE(parsed.isEmpty());

    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    ASSERT_EQ(content.size(), 32768);
    EXPECT_EQ(content.mid(16320, 64), block);
    // The five extra bytes did not reach the file: the byte at 16384 and after is still 0xFF.
    EXPECT_EQ(content.mid(16384, 5), QByteArray(5, char(0xFF)));
    EXPECT_EQ(content.left(16320), QByteArray(16320, char(0xFF)));
}

TEST_F(Engine, BinaryBlockTimeoutSetsBinaryRetryAndCancel) {
    Connect();
    link.setTimeout(0);
    link.setRetry(3);
    link.DataSend(uclKtif::BuildFrame("EP,R,0000", Ctl::EOT), true);
    link.setStatus(LinkStatus::Binary);
    QSignalSpy cancels(&link, &uclKtif::CancelChanged);
    // Timeout 0 expires on the first tick.
    Ticks(1);
    EXPECT_TRUE(link.BinaryRetry());
    EXPECT_TRUE(link.Cancel());
    EXPECT_EQ(cancels.count(), 1);
    EXPECT_TRUE(LogText().contains("= timeout ="));
    // A binary block is not re-sent: only the original request was written.
    EXPECT_EQ(port->Writes().size(), 1);
}

TEST_F(Engine, ReadingPollSendsAndTimesOut) {
    Connect();
    LinkProbe::Engine(link).setRetryCount(3);
    // Called while idle, DenstyTick sends DN,R,, waits for the reading and resets the retry count.
    link.DenstyTick();
    EXPECT_EQ(link.Status(), LinkStatus::WaitRead);
    EXPECT_EQ(LinkProbe::Engine(link).RetryCount(), 0);
    EXPECT_EQ(port->LastWrite(), Frame("DN,R,"));
    link.DenstyTick();
    // A second call while the reading is still awaited gives up: the status returns to Idle and a
    // time-out is logged.
    EXPECT_EQ(link.Status(), LinkStatus::Idle);
    EXPECT_TRUE(LogText().contains("--- Current reading download time out.Date= "));
    link.setStatus(LinkStatus::WaitWrite);
    link.DenstyTick();
    // While a write exchange is in progress, DenstyTick neither sends nor changes the status.
    EXPECT_EQ(link.Status(), LinkStatus::WaitWrite);
    EXPECT_EQ(port->Writes().size(), 1);
}

TEST_F(Engine, ParserExceptionsNeverEscape) {
    accept = [](QString&, ParseContext&, ParserHost&) -> bool { throw std::out_of_range("field"); };
    Connect();
    link.setRetry(0);
    Send("XP,R,", LinkStatus::WaitRead);
    port->Feed(Reply("XP,R,0001"));
    // An exception thrown by the parser fails the exchange, and its message is written to the log.
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    EXPECT_TRUE(LogText().contains("field"));
}

TEST_F(Engine, PeerAnsweringInsideTheSendIsHandledInTurn) {
    // Each acknowledgement is answered at once, from inside the write.
    int next = 1;
    // The reply is fed from inside the write signal, so each block arrives while the engine is
    // still sending its acknowledgement.
    QObject::connect(port, &PipeTransport::written, port, [&](const QByteArray&) {
        if (next > 20) return;
        const int block = next++;
        // Blocks 1 to 19 end with ETB, and block 20 ends the list with EOT.
        port->Feed(Reply(QStringLiteral("EF,R,%1,00").arg(block), block == 20 ? Ctl::EOT : Ctl::ETB));
    });
    Connect();
    Send("EF,R,", LinkStatus::ListDump);
    ASSERT_EQ(parsed.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(parsed[i].contains(QStringLiteral("EF,R,%1,").arg(i + 1)));
    EXPECT_EQ(link.Status(), LinkStatus::Done);
}

TEST_F(Engine, PropertiesWithRules) {
    for (const QString text : {"0", "1", "00", ""}) {
        LinkProbe::Engine(link).Context().ZeroStatus = text;
        LinkProbe::Engine(link).Context().SpanStatus = text;
        for (int index : {-1, 0, 1, 4, 5}) {
            // A status reads as set only when the text is exactly "0" and the index is 0; every
            // other text and index gives false.
            const bool expected = text == "0" && index == 0;
            EXPECT_EQ(link.ZeroStatus(index), expected) << text.toStdString() << index;
            EXPECT_EQ(link.SpanStatus(index), expected) << text.toStdString() << index;
        }
    }
    link.setFactCal(4, 7);
    EXPECT_EQ(link.FactCal(4), 7);
    // FactCal takes indexes 0 to 4 at most; index 5, or -1 in the setter, throws out_of_range.
    EXPECT_THROW(link.FactCal(5), std::out_of_range);
    EXPECT_THROW(link.setFactCal(-1, 0), std::out_of_range);

    link.setTimeout(5000); // beyond 16 bits of ticks: still a long time-out, not an instant one
    EXPECT_EQ(link.Timeout(), 5000);

    EXPECT_FALSE(link.DisConnect());
    EXPECT_EQ(link.Status(), LinkStatus::Idle);
    link.setConnected(true);
    // setConnected(true) alone does not make the link connected.
    EXPECT_FALSE(link.Connected());

    link.setInstrument(nullptr);
    // Passing null leaves the link with an instrument that is not null.
    EXPECT_NE(link.Instrument(), nullptr);
}

class IrdaEngine : public LinkFixture {
protected:
    // The kind is set in the constructor, which gtest runs before SetUp.
    IrdaEngine() { kind = TransportKind::Irda; }
};

TEST_F(IrdaEngine, ConnectionUpStartsTheConnectSequenceOnce) {
    // Opening the fake IrDA port raised 1020 already.
    EXPECT_TRUE(link.IrdaActive());
    EXPECT_EQ(LinkProbe::Engine(link).Mode(), LinkMode::Connecting);
    EXPECT_TRUE(LogText().contains("17-Series ...Conneted. Date = "));
    LinkProbe::Engine(link).setRetryCount(2);
    port->Inject(CommCode::IrdaConnect);
    // An IrDA connect event is ignored unless the link is off, so the retry count is left
    // unchanged.
    EXPECT_EQ(LinkProbe::Engine(link).RetryCount(), 2); // ignored unless the link is off
    Ticks(1);
    EXPECT_EQ(port->LastWrite(), Frame("RC,R,"));
}

TEST_F(IrdaEngine, ArrivalsAndErrors) {
    Connect();
    QSignalSpy idle(&link, &uclKtif::StsIdle);
    QSignalSpy errors(&link, &uclKtif::IrDAError);
    Send("XP,R,", LinkStatus::WaitRead);
    port->Feed(Reply("XP,R,0001"));
    EXPECT_EQ(link.Status(), LinkStatus::Done);
    // Finishing with Done raises StsIdle once.
    EXPECT_EQ(idle.count(), 1);

    Send("XP,R,", LinkStatus::WaitRead);
    port->Inject(CommCode::IrdaSocketError, 10060);
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    ASSERT_EQ(errors.count(), 1);
    // The IrDAError signal carries the socket error code.
    EXPECT_EQ(errors[0][0].value<qint16>(), 10060);
    EXPECT_TRUE(LogText().contains("Soket Error["));
    EXPECT_TRUE(LogText().contains("](10060)"));

    link.setStatus(LinkStatus::WaitRead);
    // Any other code, here 1234 with detail 5, also fails the exchange and is logged with both
    // numbers.
    port->Inject(1234, 5);
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    EXPECT_TRUE(LogText().contains("][1234] (5)"));
    // Both errors are counted as line errors.
    EXPECT_EQ(LinkProbe::Engine(link).LineErrors(), 2);
}

TEST_F(IrdaEngine, BinaryBlockIsStoredByTheImageFile) {
    const QString image = dir.filePath("flash.bin");
    port->setImageFile(image);
    ASSERT_TRUE(port->CreateBlankImage(32768));
    Connect();
    // Offset 128 is where block 2 starts: 2 * 64.
    LinkProbe::Engine(link).Bin.Offset = 128;
    LinkProbe::Engine(link).Bin.Received = 0;
    link.DataSend(uclKtif::BuildFrame("EP,R,0002", Ctl::EOT), true);
    link.setStatus(LinkStatus::Binary);
    port->Feed(QByteArray(64, 'x'));
    EXPECT_EQ(link.Status(), LinkStatus::Done);
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_EQ(content.mid(128, 64), QByteArray(64, 'x'));
    // The write stays within the 64 bytes of the block: byte 192 is still 0xFF.
    EXPECT_EQ(content.mid(192, 1), QByteArray(1, char(0xFF)));
}
