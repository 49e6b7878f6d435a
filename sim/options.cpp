// Option table, validation and the --help text of km17sim.
#include "sim/options.h"

#include "sim/sim_state.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace km17sim {

namespace {

// Builds the one option list that both helpText and parseOptions register, so the help text and
// the parser always agree. The opt helper makes a flag when no value name is given, and a value
// option otherwise; the value name, such as "KM|KN|KR", is only the placeholder shown in the help.
// The list order is the order of the help text.
QList<QCommandLineOption> optionTable() {
    auto opt = [](const QString& name, const QString& help, const QString& value = {}) {
        return value.isEmpty() ? QCommandLineOption(name, help) : QCommandLineOption(name, help, value);
    };
    return {
        opt("model",
            "Instrument model: KM (combustible %LEL), KN (oxygen vol%) or KR (toxic ppm). "
            "Required unless the --state file names one.",
            "KM|KN|KR"),
        opt("gas", "Sensor of a KR instrument: CO (default) or H2S.", "GAS"),
        opt("pty", "Serve on a new pseudo-terminal (the default); the first output line is its device path."),
        opt("tcp",
            "Serve on TCP 127.0.0.1:PORT instead (the IrDA stand-in); 0 picks a free port. "
            "The first output line is 127.0.0.1:PORT.",
            "PORT"),
        opt("serials",
            "Play a row of instruments, one after another, with these serial numbers; each may name "
            "its own model (KR17-0003:KR). Each keeps its own state. The next one takes the place of "
            "the current one when it is switched off (\"RO,W,\") or when the host has sent nothing "
            "for --swap-silence milliseconds; the last one stays. --save-state writes the one in place.",
            "SERIAL[:MODEL],..."),
        opt("swap-silence",
            "With --serials: the host's silence, in milliseconds, after which the next instrument is "
            "in place (default 500; 0: only a power-off).",
            "MS"),
        opt("state", "Start from this JSON state; its keys override the model's factory settings.", "FILE"),
        opt("save-state",
            "Write the JSON state to FILE on exit, on SIGTERM/SIGINT and when the port vanishes.", "FILE"),
        opt("baud", "Pace replies at N baud, 10 bits a byte (default: no pacing).", "N"),
        opt("turnaround", "Wait MS milliseconds between a command and its reply (default 0).", "MS"),
        opt("silence-after", "Answer the first N commands, then nothing at all.", "N"),
        opt("nak-every", "Refuse every Nth command with a bare NAK frame, without executing it.", "N"),
        opt("nak-named", "Make the --nak-every refusals repeat the command key (\"XP,R,\" NAK)."),
        opt("nak",
            "Refuse commands starting with CODE with \"CODE,x,\" NAK, without executing them; with :N "
            "only the first N of them. With @SERIAL only on that "
            "instrument of --serials. May be given several times.",
            "CODE[:N][@SERIAL]"),
        opt("line-end",
            "Execute commands starting with CODE but answer them with a line end (CR) alone; with :N "
            "only the first N of them. With @SERIAL only on that "
            "instrument of --serials. May be given several times.",
            "CODE[:N][@SERIAL]"),
        opt("garbage-rate", "Before each byte sent, insert a random byte with probability R (0 to 1).", "R"),
        opt("seed", "Seed of the random garbage bytes (default 1).", "N"),
        opt("split", "Send replies in pieces of at most N bytes.", "N"),
        opt("drop",
            "Never answer nor execute commands starting with CODE (\"XP\" or \"XP,W\"); with :N only "
            "the first N of them. With @SERIAL only on that "
            "instrument of --serials. May be given several times.",
            "CODE[:N][@SERIAL]"),
        opt("bad-check", "Send every framed reply with wrong check characters."),
        opt("bad-check-every", "Send every Nth framed reply with wrong check characters.", "N"),
        opt("vanish-after", "After replying to the Nth command the port goes away and the program exits.",
            "N"),
        opt("wake-after",
            "After \"RO,W,\" switch on again after MS milliseconds (default: stay off; "
            "SIGUSR1 switches on).",
            "MS"),
        opt("zero-sub", "Answer N \"SZ,C,\" polls with SUB before the zero status (default 2).", "N"),
        opt("confirm-nak",
            "Answer N \"XC,C,\", \"XY,C,\" or \"UX,C,\" polls without ACK before ACK (default 0).", "N"),
        opt("zero-result", "Status character of a finished zero calibration (default 0, success).", "C"),
        opt("span-result", "Status character of a span calibration (default 0, success).", "C"),
        opt("alarm-echo",
            "Reply to the alarm test \"RA,W,\": code keeps and echoes the code sent (default); "
            "register leaves the register unchanged and echoes its value.",
            "code|register"),
        opt("reading-text",
            "Answer \"DN,R,\" with TEXT (such as OVER or *****) instead of a number; with :N only "
            "after N numeric readings.",
            "TEXT[:N]"),
        opt("trace", "Write every frame received and sent to standard error."),
        QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                           QStringLiteral("Show this help.")),
        opt("version", "Show the version."),
    };
}

// Appended after the generated option list by helpText and read nowhere else. The raw string
// begins with a line break, so the notes start on a line of their own.
const char* const kNotes = R"(
Instrument behaviour where the protocol leaves the instrument's side open:
  Frames      Commands are STX "0001" text ETX check EOT; block requests are STX "0001"
              ACK|NAK ... ETX check ETB. A frame with wrong check characters, a wrong
              terminator or an unusable command text gets the bare reply STX "0001" NAK ETX
              check EOT. A frame for another address is ignored. Bytes before an STX are
              skipped as line noise.
  Replies     STX "0001" "XP,R," status fields ETX check EOT; status is ACK, or NAK for a
              refused command (then no fields). Writes are answered with the stored value
              in its read format. A1, A2, AS, AW, SA and HC writes are answered with the
              command frame itself. Numbers with decimals use the gas's 5-character field.
  Checks      Field formats are checked (hex digits, decimals, widths, dates); value ranges
              only where the instrument has a fixed set: UJ 0-2, WB 0-3/0-2/0-1, flags kept
              as 0 or 1, MP password four digits. AK is a KR command, AT a KN command.
  Calibration "SZ,W,<digit>" starts the zero; "SZ,C," polls get SUB --zero-sub times,
              then the status. "SZ,C," with no zero started is refused. "S1,W," calibrates
              the span at once and records the calibration (SO) with the instrument clock.
  Clears      "XC,W," erases the FLASH logger image (EP), "XY,W," the calibration and bump
              records (SO, BO), "UX,W," restores the user settings of the model; the work is
              done at once and the confirm polls report it after --confirm-nak NAKs. A poll
              with nothing pending is answered with ACK.
  Dumps       "EP,R,hhhh" returns the 64 raw bytes of FLASH block hhhh (0000-01FF).
              "EF,R," (flush ROM list) and "ES,R," (station list, 16 bytes a station) send
              128-byte blocks "EF,R," ACK address,block,count,hex; each block but the last
              ends with ETB and waits for the host's ACK (next) or NAK (again) request.
  Power       "RO,W," is acknowledged, then the instrument answers nothing until restarted
              (or, with --serials, the next instrument is in place).
  Alarm test  "RA,W,cc" sets off the alarm test cc and, by default, keeps cc as the RA value
              and echoes it; with --alarm-echo register it echoes RA unchanged instead.
  Live        "DN,R," returns a reading that moves a few resolution steps around its base;
              --reading-text makes it answer a text such as OVER (over range) instead.
)";

// Accepts only text that QString::toInt reads as a base-10 int at or above min. Examples: "12"
// with min 1 gives 12, "0" with min 1 fails, and "x" fails. On failure out is left untouched, so a
// default already in the target survives. No upper bound is checked here; callers such as --tcp
// add their own.
bool toInt(const QString& text, int min, int& out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min) return false;
    out = v;
    return true;
}

} // namespace

// Registers the same table on a throwaway parser only to borrow Qt's formatted option list;
// nothing is parsed.
QString helpText() {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("km17sim: plays one 17-Series gas detector on a "
                                                    "pseudo-terminal or a loopback TCP port."));
    for (const auto& o : optionTable())
        parser.addOption(o);
    QString text = parser.helpText();
    // The parser names the running binary's path; the usage line names the program.
    text = QStringLiteral("Usage: km17sim [options]") + text.mid(text.indexOf(QLatin1Char('\n')));
    // The notes follow the option list unchanged.
    return text + QString::fromLatin1(kNotes);
}

// Checks run in a fixed order, and the first failure returns with a one-line message. out may
// already be partly filled when false comes back, so callers should not use it then. --help and
// --version return before anything else is read or checked, so "--help --model XX" succeeds.
bool parseOptions(const QStringList& args, Options& out, QString* error) {
    QCommandLineParser parser;
    // A single dash followed by a word is read as a long option, so "-tcp 0" means the same as
    // "--tcp 0", and "-h" still finds the "h" name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const auto& o : optionTable())
        parser.addOption(o);
    // error is optional. The lambda stores the message only when a pointer is given, and always
    // yields false so callers can write "return fail(...)".
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // Unknown options and options missing their value are rejected here, using Qt's own message.
    if (!parser.parse(args)) return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
    // Tested before --version, so when both are given only help is reported.
    if (parser.isSet("help")) {
        out.help = true;
        return true;
    }
    if (parser.isSet("version")) {
        out.version = true;
        return true;
    }

    // Upper-cased, so "kr" is accepted; the error message quotes the text as the user typed it.
    out.model = parser.value("model").toUpper();
    if (!out.model.isEmpty() && !SimState::isModel(out.model))
        return fail(QStringLiteral("--model must be KM, KN or KR, not %1").arg(parser.value("model")));
    out.stateFile = parser.value("state");
    // A model may come from the state file alone, in which case out.model stays empty.
    if (out.model.isEmpty() && out.stateFile.isEmpty()) return fail(QStringLiteral("--model is required"));
    out.gas = parser.value("gas").toUpper();
    // Only a --model KR on the command line allows --gas. A KR named only by the state file leaves
    // out.model empty, so any --gas is refused then.
    if (!out.gas.isEmpty() && out.model != QLatin1String("KR"))
        return fail(QStringLiteral("--gas applies to model KR only"));
    // Reaching here with a non-empty gas means the model is KR, so only CO or H2S pass. For
    // example, "--gas no2" becomes "NO2" and fails. An empty gas passes and leaves the default
    // sensor.
    if (!SimState::isGas(out.model, out.gas)) return fail(QStringLiteral("--gas must be CO or H2S"));
    out.saveStateFile = parser.value("save-state");
    out.trace = parser.isSet("trace");

    // The two transports are exclusive. When neither is given, pty is chosen.
    if (parser.isSet("pty") && parser.isSet("tcp"))
        return fail(QStringLiteral("choose --pty or --tcp, not both"));
    if (parser.isSet("tcp")) {
        int port = 0;
        // Port 0 is allowed and passed on as is; the help text says it picks a free port. tcpPort
        // keeps -1 and pty stays false only in the other branch.
        if (!toInt(parser.value("tcp"), 0, port) || port > 65535)
            return fail(QStringLiteral("--tcp needs a port number from 0 to 65535"));
        out.tcpPort = port;
    } else {
        out.pty = true;
    }

    // Each numeric fault option with its smallest accepted value. A target is written only when
    // its option is given, so the Faults defaults stay otherwise. The minimum is 0 where 0 is a
    // meaningful setting (no turnaround wait, no SUB polls, no NAK before ACK) and 1 where 0 would
    // make no sense, such as "every 0th command".
    Faults& f = out.faults;
    const struct {
        const char* name;
        int* target;
        int min;
    } numbers[] = {
        {"baud", &f.baud, 1},
        {"turnaround", &f.turnaroundMs, 0},
        {"silence-after", &f.silenceAfter, 1},
        {"nak-every", &f.nakEvery, 1},
        {"split", &f.split, 1},
        {"bad-check-every", &f.badCheckEvery, 1},
        {"vanish-after", &f.vanishAfter, 1},
        {"wake-after", &f.wakeAfterMs, 1},
        {"zero-sub", &f.zeroSub, 0},
        {"confirm-nak", &f.confirmNak, 0},
    };
    for (const auto& n : numbers) {
        const QString name = QLatin1String(n.name);
        // For example, "--baud 0" fails with "--baud needs a whole number of at least 1".
        if (parser.isSet(name) && !toInt(parser.value(name), n.min, *n.target))
            return fail(QStringLiteral("--%1 needs a whole number of at least %2").arg(name).arg(n.min));
    }
    // Applied after the loop, so --bad-check overrides any --bad-check-every N given with it.
    if (parser.isSet("bad-check")) f.badCheckEvery = 1;
    // The accepted range is inclusive, so 0 and 1 are both allowed.
    if (parser.isSet("garbage-rate")) {
        bool ok = false;
        f.garbageRate = parser.value("garbage-rate").toDouble(&ok);
        if (!ok || f.garbageRate < 0 || f.garbageRate > 1)
            return fail(QStringLiteral("--garbage-rate needs a number from 0 to 1"));
    }
    if (parser.isSet("seed")) {
        bool ok = false;
        // The seed must fit an unsigned int, so "-5" and "1.5" are refused.
        f.seed = parser.value("seed").toUInt(&ok);
        if (!ok) return fail(QStringLiteral("--seed needs a whole number"));
    }
    // Capture 1 is the command code: two capitals or digits, optionally followed by ",R", ",W",
    // ",C" or ",E". Capture 4 is the :N count and capture 6 is the serial after '@'. For example,
    // "XP,W:2@KR17-0003" gives "XP,W", "2" and "KR17-0003".
    static const QRegularExpression dropPattern(
        QStringLiteral("^([A-Z0-9]{2}(,[RWCE])?)(:([0-9]+))?(@(.+))?$"));
    // --drop, --nak and --line-end share one syntax and fill the matching DropRule list.
    const struct {
        const char* name;
        QList<DropRule>* rules;
    } ruleOptions[] = {{"drop", &f.drop}, {"nak", &f.nak}, {"line-end", &f.lineEnd}};
    for (const auto& option : ruleOptions) {
        // values returns every repetition of the option in command-line order, so each one adds
        // its own rule.
        for (const QString& d : parser.values(QLatin1String(option.name))) {
            // The serial number keeps its letter case; the code does not.
            const qsizetype at = d.indexOf(QLatin1Char('@'));
            // For example, "xp:3@kr17-a" is matched as "XP:3@kr17-a": only the part before '@' is
            // upper-cased.
            const auto m = dropPattern.match(at < 0 ? d.toUpper() : d.left(at).toUpper() + d.mid(at));
            if (!m.hasMatch())
                return fail(QStringLiteral("--%1 needs a command code such as XP, XP,W, XP:2 or XP@SERIAL")
                                .arg(QLatin1String(option.name)));
            // With no :N suffix, capture 4 is empty and the rule's count becomes 0.
            option.rules->append({m.captured(1), m.captured(4).toInt(), m.captured(6)});
        }
    }
    f.nakNamed = parser.isSet("nak-named");
    // parseRow writes its own message through error, so fail is not used here.
    if (parser.isSet("serials") && !parseRow(parser.value("serials"), out.row, error)) return false;
    // Must follow the --serials parsing, because it is refused when no row was read. Without the
    // option, the Options default of 500 ms stays.
    if (parser.isSet("swap-silence")) {
        if (out.row.isEmpty()) return fail(QStringLiteral("--swap-silence belongs to --serials"));
        if (!toInt(parser.value("swap-silence"), 0, out.swapSilenceMs))
            return fail(QStringLiteral("--swap-silence needs a whole number of at least 0"));
    }
    // Each value must be one character from 0x21 to 0x7E, so a blank is refused, and it must not
    // be a comma, because commas separate reply fields. For example, "--zero-result 3" stores '3',
    // while "--zero-result ok" and "--zero-result ," fail.
    for (const char* name : {"zero-result", "span-result"}) {
        if (!parser.isSet(name)) continue;
        const QString v = parser.value(name);
        if (v.size() != 1 || v[0].unicode() < 0x21 || v[0].unicode() > 0x7E || v == QLatin1String(","))
            return fail(QStringLiteral("--%1 needs one printable character").arg(QLatin1String(name)));
        (QLatin1String(name) == QLatin1String("zero-result") ? f.zeroResult : f.spanResult) = v[0].toLatin1();
    }
    // Case-insensitive: "code" stores false and "register" stores true.
    if (parser.isSet("alarm-echo")) {
        const QString v = parser.value("alarm-echo").toLower();
        if (v != QLatin1String("code") && v != QLatin1String("register"))
            return fail(QStringLiteral("--alarm-echo must be code or register"));
        f.alarmEchoRegister = v == QLatin1String("register");
    }
    if (parser.isSet("reading-text")) {
        // Printable ASCII without blanks, commas (field separators) or colons (the :N suffix).
        static const QRegularExpression textPattern(
            QStringLiteral("^([!-+\\--9;-~]{1,10})(:([0-9]{1,6}))?$"));
        const auto m = textPattern.match(parser.value("reading-text"));
        if (!m.hasMatch())
            return fail(QStringLiteral("--reading-text needs up to 10 printable characters without "
                                       "blanks, commas or colons, optionally followed by :N"));
        // For example, "OVER:3" gives the text "OVER" with the count 3, and "*****" gives a count
        // of 0 because capture 3 is empty.
        f.readingText = m.captured(1);
        f.readingTextAfter = m.captured(3).toInt();
    }
    return true;
}

} // namespace km17sim
