// Hand-written parsing: the options may stand before or after the command, and each command has
// its own help, which QCommandLineParser does not offer.
#include "cli/cli_options.h"

#include "link/irda_transport.h"
#include "model/value_checks.h"
#include "records/config.h"

#include <QHash>

namespace cli {
namespace {

// One row of help. name is matched exactly as the command word, and synopsis follows "km17ctl
// [options]" in usage lines. summary is the one-line entry of the general help, and text is the
// command's own help, which may hold the %SETTINGS% marker.
struct CommandHelp {
    const char* name;
    const char* synopsis;
    const char* summary;
    const char* text;
};

// The order here is the order of the general help and of Commands(). Every name here is accepted
// by ParseOptions as a command; the three entries with empty text serve the general --help
// listing.
const CommandHelp kCommands[] = {
    {"ports", "ports", "list serial ports, marking USB-infrared adapters",
     "List the serial ports of this computer. USB-infrared adapters (VID_10C4&PID_EA60),\n"
     "the ones used when no connection option is given, are marked \"adapter\".\n"
     "No instrument is contacted. With --json: an array of objects."},
    {"info", "info", "read every setting and the latest calibration and bump records; print them",
     "Read every setting of the instrument, then its latest calibration and bump test\n"
     "records, and print them. Without --json a readable table with formatted readings;\n"
     "with --json one object whose keys are the record property names: gas properties\n"
     "give gas slot 0, numbers are numbers (the no-data marker stays -101), date-times\n"
     "are \"yyyy/mm/dd hh:nn:ss\", texts as stored. --record appends a \"Read\" row to the\n"
     "settings record."},
    {"read", "read FILE", "read every setting and export them as a settings file (.seq)",
     "Read every setting of the instrument and export them as a settings file (.seq),\n"
     "the same file \"Store local file\" writes. --record appends a \"Read\" row to the\n"
     "settings record."},
    {"write", "write FILE",
     "import a settings file as \"Load local file\" does, then write as \"Update\" does",
     "Import a settings file as \"Load local file\" does (on top of the settings just read\n"
     "from the instrument, so settings the file lacks keep their values) and write every\n"
     "setting as \"Update\" does. A file whose model (from its GJ gas line) differs from the\n"
     "connected instrument's is refused with exit status 1 unless --force is given. Before\n"
     "anything is sent, the instrument's settings are saved to backups/ in the program\n"
     "folder, named by serial number and time. Afterwards the settings are read back and\n"
     "compared; any difference is reported by property with exit status 1. --record\n"
     "appends a \"Write\" row to the settings record."},
    {"set", "set NAME=VALUE [NAME=VALUE ...]",
     "read, change the named settings, check them, write only those",
     "Read the instrument, change the named settings, check them as the window program\n"
     "does, and write only those. NAME is a record property name, in any letter case:\n"
     "  identity     SerialNo, StationID, UserID (A-Z, 0-9, blank, '*', '-'; at most 20, 16, 16)\n"
     "  gas slot 0   Warning, Alarm, Stel, Twa (ranges by sensor kind, warning against alarm\n"
     "               order), AutoCalib (0 to full scale against the warning point; empty for none)\n"
     "  logging      Intervals (10, 20, 30, 60, 180, 300 or 600 seconds)\n"
     "%SETTINGS%"
     "List settings take the position (Off 0, On 1) or the item text (\"On\", \"Latch\").\n"
     "A value that fails its check is reported with the property, the value and what is\n"
     "allowed (exit status 2), and nothing is written. The backup, the read-back check and\n"
     "--record work as for write."},
    {"clock", "clock [now|YYYY-MM-DDThh:mm:ss]", "set the instrument clock",
     "Set the instrument clock to this computer's time (now, the default) or to the\n"
     "given local time (years 2000 to 2099)."},
    {"zero", "zero", "zero calibration",
     "Run a zero calibration and report its status. Exit status 1 when it fails."},
    {"span", "span [--cylinder LOT] [--certificate FILE.pdf]", "span calibration",
     "Run a span calibration, report its status and print the latest calibration record.\n"
     "Exit status 1 when it fails.\n"
     "--cylinder LOT takes the calibration gas from that cylinder of the register (km17ctl\n"
     "cylinder --help): nothing is sent and the exit status is 2 when it is not registered,\n"
     "has expired, or its gas or unit is not the instrument's; otherwise its concentration is\n"
     "written as the calibration gas before the span. --certificate FILE.pdf writes the\n"
     "span's calibration certificate (km17ctl certificate --help), also for a failed span.\n"
     "Either reads the instrument first."},
    {"power-off", "power-off", "switch the instrument off", "Switch the instrument off."},
    {"alarm-test", "alarm-test [warning|alarm|stel|twa|all|CODE]", "set off the instrument's alarm test",
     "Set off the instrument's alarm test once: warning (code 1), alarm (2), stel (8),\n"
     "twa (16) or all (128, the default), or CODE, one of 0, 1, 2, 8, 16 and 128 (decimal\n"
     "or 0x hexadecimal), as a modifier-click on the window's gas grid does. The test is\n"
     "not a setting: nothing in the instrument's settings changes. Exit status 0 only when\n"
     "the instrument accepted the test; 1 when it refused it or did not answer."},
    {"monitor", "monitor [--count N]", "print the live reading once a second",
     "Print the live reading once a second, N times (default: until interrupted).\n"
     "With --json one object per line."},
    {"dump-flash", "dump-flash FILE [--from N] [--to M]", "FLASH image blocks N to M (default 0 to 511)",
     "Read FLASH image blocks N to M (64 bytes each, default 0 to 511) into the binary\n"
     "image FILE (32 768 bytes). A partial range keeps the rest of an existing image."},
    {"batch",
     "batch --template FILE.seq [--clock now] [--power-off] [--report FILE.csv] [--count N] [--identity]",
     "production line: configure one instrument after another from one settings file",
     "Configure a row of instruments from one settings file, one after another. For each\n"
     "instrument that answers on the adapter: read every setting; refuse it when its model\n"
     "differs from the template's (the batch goes on with the next); back its settings up;\n"
     "write the template's settings, keeping its serial number and, unless the template sets\n"
     "them and --identity is given, its station and user IDs; read back and compare; with\n"
     "--clock now set its clock; record every step in the fleet records; with --power-off\n"
     "switch it off when it is done. One line per instrument: serial number, model, result\n"
     "(done, failed or refused), seconds taken, what was written or why not, and any\n"
     "differences read back; with --json one object per line instead. --report appends the\n"
     "same as a CSV row per instrument. The next instrument is one with another serial\n"
     "number, or the same one after it has stopped answering. --count N ends after N\n"
     "instruments; Ctrl-C ends it after the instrument in hand (a write under way is\n"
     "finished and read back). Then a summary line (standard error with --json): done,\n"
     "failed, refused. Exit status 0 only when none failed (3 when a report row could not\n"
     "be written). A template whose values fail their checks stops the batch before any\n"
     "instrument is contacted. Run one batch per adapter; several batches may share one\n"
     "fleet database."},
    {"dump-list", "dump-list FILE", "the flush ROM dump list", "Write the flush ROM dump list (EF) to FILE."},
    // The fleet commands run before this parser (fleet_commands.cpp); listed here for --help.
    {"history", "history SERIAL", "the fleet records of one instrument: its operations and test records", ""},
    {"due", "due [--within DAYS]", "instruments whose calibration or bump test is due or overdue", ""},
    {"fleet", "fleet export FILE.csv | fleet import FILE.csv...",
     "every operation as CSV; settings-record files into the fleet records", ""},
};

// The factory settings set accepts, with their ranges, wrapped as the help's other lines.
QString SettingsHelp() {
    using namespace ValueChecks;
    // Builds one label per writable factory rule. Read-only rules are skipped, and the format adds
    // its range or pattern; for example, a Range rule with min 0 and max 9 gives "NAME (0-9)".
    QStringList items;
    for (const SettingRule& rule : FactorySettingRules()) {
        if (rule.readOnly) continue;
        QString item = QLatin1String(rule.property);
        switch (rule.format) {
        case SettingFormat::Range:
            item += QStringLiteral(" (%1-%2)").arg(rule.min).arg(rule.max);
            break;
        case SettingFormat::Awakening:
            item += QStringLiteral(" (YYMMDDhhmm)");
            break;
        case SettingFormat::SensorDate:
            item += QStringLiteral(" (YYMMDD)");
            break;
        case SettingFormat::Password:
            item += QStringLiteral(" (4 digits)");
            break;
        default:
            break;
        }
        // A rule with a null model gets no model suffix; otherwise the model text is appended in
        // parentheses after any range.
        if (rule.model) item += QStringLiteral(" (%1)").arg(QLatin1String(rule.model));
        items << item;
    }
    // The indent is 15 blanks, the width of "  settings     ", so wrapped items line up under the
    // first item.
    const QString indent(15, QLatin1Char(' '));
    QString text = QStringLiteral("  settings     ");
    // lineStart is where the current line begins in text, so text.size() - lineStart is the
    // current line's length.
    qsizetype lineStart = 0;
    for (int i = 0; i < items.size(); ++i) {
        // Every item but the last carries its comma, so a comma never starts a wrapped line.
        const QString item = items[i] + (i + 1 < items.size() ? QStringLiteral(",") : QString());
        // An item moves to a new line when the current line plus one blank plus the item would
        // exceed 88 characters; for example, a line of 80 characters and a 10-character item give
        // 91 and wrap. The check that text does not end in a blank keeps an item that directly
        // follows the heading or the indent on that line, however long it is, so no line is left
        // empty.
        if (text.size() - lineStart + 1 + item.size() > 88 && !text.endsWith(QLatin1Char(' '))) {
            text += QLatin1Char('\n');
            lineStart = text.size();
            text += indent;
        } else if (!text.endsWith(QLatin1Char(' '))) {
            text += QLatin1Char(' ');
        }
        text += item;
    }
    // The final line break is needed because the %SETTINGS% marker in set's text starts a line and
    // is followed directly by the next sentence.
    return text + QLatin1Char('\n');
}

// Linear search with a case-sensitive exact match; an unknown name gives nullptr, which callers
// turn into a usage error.
const CommandHelp* FindCommand(const QString& name) {
    for (const CommandHelp& c : kCommands)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

const char* const kUsage = "Usage: km17ctl [options] COMMAND [ARGS]\n";

// The general help is kUsage, kGeneral, a two-line entry per command and then kTail, joined in
// that order by HelpText.
const char* const kGeneral =
    "Configures 17-Series gas detectors (KM, KN, KR) from scripts, with the link, files and\n"
    "checks of the window program.\n"
    "\n"
    "Connection, one of:\n"
    "  --port DEVICE          serial device path, e.g. /dev/ttyUSB0 or the pseudo-terminal\n"
    "                         km17sim prints\n"
    "  --irda HOST:PORT       the IrDA stand-in endpoint\n"
    "  --simulate KM|KN|KR    an in-process simulated instrument\n"
    "  (none)                 the USB-infrared adapter found by vendor and product id\n"
    "\n"
    "Options:\n"
    "  --settings TEXT        port settings text such as 115200,n,8,1; default the\n"
    "                         configuration's COMM settings\n"
    "  --timeout S            link time-out in seconds; default the configuration's\n"
    "  --retry N              link retries; default the configuration's\n"
    "  --db URL               fleet records every operation goes into (default: KM17_DB, else\n"
    "                         KM17_Fleet.sqlite in the program folder); see km17ctl history --help\n"
    "  --folder DIR           program folder: configuration file KM17UserConfig.ini, traffic\n"
    "                         log SerialLog.log, settings record KM17_Setting*.csv, backups/\n"
    "                         (default: the current directory; for the installed program\n"
    "                         ~/.local/share/km17, or km17 in $XDG_DATA_HOME)\n"
    "  --json                 machine-readable output on standard output\n"
    "  --record               append a row to the settings record after a successful read\n"
    "                         or write\n"
    "  --force                allow writing a settings file whose model differs from the\n"
    "                         connected instrument's\n"
    "  -h, --help             this help; km17ctl COMMAND --help for one command\n"
    "  --version              the version of km17ctl\n"
    "\n"
    "Commands:\n";

const char* const kTail =
    "\n"
    "Calibration gas cylinders and certificates, from the fleet records (no instrument):\n"
    "  cylinder add LOT --gas GAS --conc N --unit UNIT --expires YYYY-MM-DD | cylinder list\n"
    "  certificate SERIAL [--at DATE] --out FILE.pdf\n"
    "      see km17ctl cylinder --help and km17ctl certificate --help\n"
    "\n"
    "Exit status: 0 success; 1 the instrument refused, did not answer or could not be\n"
    "reached; 2 usage error or a value that fails its check; 3 a file could not be read\n"
    "or written. Errors go to standard error, one line each; the traffic log holds the\n"
    "details. Long work shows a progress bar on standard error when it is a terminal.\n";

// Accepts a whole decimal number only within min to max inclusive. Text that is not a number, or
// that overflows int, leaves ok false. For example, --retry with "abc" or a value above
// MaxLinkRetry fails with ExitUsage, naming the option, the range and the text as given.
int ParseNumber(const QString& option, const QString& text, int min, int max) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max)
        throw Failure(ExitUsage, QStringLiteral("%1 takes a whole number from %2 to %3, not \"%4\"")
                                     .arg(option)
                                     .arg(min)
                                     .arg(max)
                                     .arg(text));
    return value;
}

struct AlarmTestName {
    const char* name;
    int code;
};

// Named alarm tests and their codes; AlarmTestCode also accepts the bare code 0, which has no name
// here.
const AlarmTestName kAlarmTests[] = {
    {"warning", 0x01}, {"alarm", 0x02}, {"stel", 0x08}, {"twa", 0x10}, {"all", 0x80},
};

} // namespace

// Takes a name in any letter case, with surrounding blanks trimmed, or a number. A leading 0x
// means hexadecimal, anything else decimal, and the number must be one of the six allowed codes.
// So "twa", "16" and "0x10" all give 16, while "3" fails with ExitUsage quoting the argument as
// given.
int AlarmTestCode(const QString& argument) {
    const QString given = argument.trimmed().toLower();
    for (const AlarmTestName& t : kAlarmTests)
        if (given == QLatin1String(t.name)) return t.code;
    bool ok = false;
    // The text after 0x is parsed in base 16, so "0x80" becomes 128; a bare "0x" leaves ok false.
    const int code =
        given.startsWith(QLatin1String("0x")) ? given.mid(2).toInt(&ok, 16) : given.toInt(&ok, 10);
    if (ok && (code == 0 || code == 0x01 || code == 0x02 || code == 0x08 || code == 0x10 || code == 0x80))
        return code;
    throw Failure(ExitUsage, QStringLiteral("alarm-test takes warning, alarm, stel, twa, all or one of the "
                                            "codes 0, 1, 2, 8, 16 and 128, not \"%1\"")
                                 .arg(argument));
}

// "now", in any letter case, returns a default, invalid QDateTime, which stands for now. Any other
// text must match the exact seconds format and fall in the years 2000 to 2099.
QDateTime ClockArgument(const QString& argument) {
    if (argument.compare(QLatin1String("now"), Qt::CaseInsensitive) == 0) return {};
    // No time zone is given to fromString, so the parsed value is local time, as the clock help
    // states.
    const QDateTime when = QDateTime::fromString(argument, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!when.isValid() || when.date().year() < 2000 || when.date().year() > 2099)
        throw Failure(ExitUsage, QStringLiteral("clock takes now or YYYY-MM-DDThh:mm:ss in the years 2000 to "
                                                "2099, not \"%1\"")
                                     .arg(argument));
    return when;
}

// The list is built once on the first call, in kCommands order, and the same list is returned on
// every later call.
const QStringList& Commands() {
    static const QStringList names = [] {
        QStringList out;
        for (const CommandHelp& c : kCommands)
            out << QLatin1String(c.name);
        return out;
    }();
    return names;
}

// An exact command name gives that command's own help, with %SETTINGS% replaced by SettingsHelp().
// Anything else, including an empty name, gives the general help.
QString HelpText(const QString& command) {
    if (const CommandHelp* c = FindCommand(command))
        return QStringLiteral("Usage: km17ctl [options] %1\n\n%2\n\nThe connection and options of km17ctl "
                              "--help apply.\n")
            .arg(QLatin1String(c->synopsis),
                 QString::fromLatin1(c->text).replace(QLatin1String("%SETTINGS%"), SettingsHelp()));
    // Each command takes two lines: its synopsis indented by two blanks, then its summary indented
    // by six.
    QString text = QLatin1String(kUsage) + QLatin1String(kGeneral);
    for (const CommandHelp& c : kCommands) {
        const QString synopsis = QLatin1String(c.synopsis);
        text += QStringLiteral("  %1\n      %2\n").arg(synopsis, QLatin1String(c.summary));
    }
    return text + QLatin1String(kTail);
}

// resolve selects CheckEndpoint; otherwise only ParseEndpoint's check runs. ParseOptions passes
// false, so at parse time only the HOST:PORT form is checked. A non-empty problem text means the
// endpoint is rejected with ExitUsage.
void RequireIrdaEndpoint(const QString& endpoint, bool resolve) {
    const QString problem =
        resolve ? IrdaSocketTransport::CheckEndpoint(endpoint) : IrdaSocketTransport::ParseEndpoint(endpoint);
    if (!problem.isEmpty())
        throw Failure(ExitUsage,
                      QStringLiteral("--irda takes HOST:PORT, not \"%1\": %2").arg(endpoint, problem));
}

// Options may stand anywhere: the first word that is not an option is the command, and later words
// are its arguments. Unknown options and bad option values throw while the words are read. Help,
// version, connection count, command, argument count and option ownership are checked only
// afterwards, so --help or --version skip those later checks. Every failure here carries
// ExitUsage.
Options ParseOptions(const QStringList& given) {
    // --name=value is the same as --name value.
    QStringList arguments;
    for (const QString& arg : given) {
        // eq > 2 requires at least one letter of name before '=', so "--=x" stays one word and is
        // later refused as an unknown option. Only the first '=' splits, so "--settings=a=b" gives
        // the value "a=b"; single-dash words are never split.
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (arg.startsWith(QLatin1String("--")) && eq > 2)
            arguments << arg.left(eq) << arg.mid(eq + 1);
        else
            arguments << arg;
    }
    Options o;
    // connections counts every connection option, repeats included, so "--port a --port b" is
    // refused later; o.connection keeps the last one given.
    int connections = 0;
    // value takes the next word whatever it is, even one starting with '-', and moves i past it.
    // When no word follows, the option fails with "needs a value".
    const auto value = [&](int& i, const QString& name) {
        if (i + 1 >= arguments.size()) throw Failure(ExitUsage, name + QStringLiteral(" needs a value"));
        return arguments[++i];
    };
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            o.help = true;
        } else if (arg == QLatin1String("--version")) {
            o.version = true;
        } else if (arg == QLatin1String("--port")) {
            o.port = value(i, arg);
            o.connection = Connection::Port;
            ++connections;
        } else if (arg == QLatin1String("--irda")) {
            o.irda = value(i, arg);
            RequireIrdaEndpoint(o.irda, false);
            o.connection = Connection::Irda;
            ++connections;
        } else if (arg == QLatin1String("--simulate")) {
            // The model is upper-cased first, so "km" is accepted. The error quotes arguments[i],
            // which is the value as given, because value() has already advanced i.
            o.simulate = value(i, arg).toUpper();
            if (o.simulate != QLatin1String("KM") && o.simulate != QLatin1String("KN") &&
                o.simulate != QLatin1String("KR"))
                throw Failure(ExitUsage,
                              QStringLiteral("--simulate takes KM, KN or KR, not \"%1\"").arg(arguments[i]));
            o.connection = Connection::Simulate;
            ++connections;
        } else if (arg == QLatin1String("--settings")) {
            o.settings = value(i, arg);
        } else if (arg == QLatin1String("--timeout")) {
            o.timeout = ParseNumber(arg, value(i, arg), MinLinkTimeout, MaxLinkTimeout);
        } else if (arg == QLatin1String("--retry")) {
            o.retry = ParseNumber(arg, value(i, arg), MinLinkRetry, MaxLinkRetry);
        } else if (arg == QLatin1String("--folder")) {
            o.folder = value(i, arg);
        } else if (arg == QLatin1String("--db")) {
            o.db = value(i, arg);
        } else if (arg == QLatin1String("--json")) {
            o.json = true;
        } else if (arg == QLatin1String("--record")) {
            o.record = true;
        } else if (arg == QLatin1String("--force")) {
            o.force = true;
        } else if (arg == QLatin1String("--count")) {
            // --count runs from 1 to 1000000, so zero is refused.
            o.count = ParseNumber(arg, value(i, arg), 1, 1000000);
        } else if (arg == QLatin1String("--template")) {
            o.batchTemplate = value(i, arg);
        } else if (arg == QLatin1String("--clock")) {
            // Only the exact lower-case "now" is accepted here, whereas the clock command's
            // argument accepts now in any letter case.
            if (value(i, arg) != QLatin1String("now"))
                throw Failure(ExitUsage, QStringLiteral("--clock takes now, not \"%1\"").arg(arguments[i]));
            o.clockNow = true;
        } else if (arg == QLatin1String("--power-off")) {
            o.powerOff = true;
        } else if (arg == QLatin1String("--report")) {
            o.report = value(i, arg);
        } else if (arg == QLatin1String("--identity")) {
            o.identity = true;
        } else if (arg == QLatin1String("--from")) {
            // --from and --to are FLASH block numbers from 0 to 511; their order is checked after
            // the loop.
            o.from = ParseNumber(arg, value(i, arg), 0, 511);
        } else if (arg == QLatin1String("--to")) {
            o.to = ParseNumber(arg, value(i, arg), 0, 511);
        } else if (arg == QLatin1String("--cylinder")) {
            // The lot number is trimmed, so a value of only blanks is refused.
            o.cylinder = value(i, arg).trimmed();
            if (o.cylinder.isEmpty())
                throw Failure(ExitUsage, QStringLiteral("--cylinder needs a lot number"));
        } else if (arg == QLatin1String("--certificate")) {
            o.certificate = value(i, arg);
        } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            throw Failure(ExitUsage, QStringLiteral("unknown option %1 (see km17ctl --help)").arg(arg));
        } else if (o.command.isEmpty()) {
            o.command = arg;
        } else {
            o.arguments << arg;
        }
    }
    // --version without --help returns before any later check, so it works without a command or a
    // connection.
    if (o.version && !o.help) return o;
    // With --help only a given command name is checked, so "km17ctl COMMAND --help" works without
    // the command's arguments, and "--help" alone gives the general help.
    if (o.help) {
        if (!o.command.isEmpty() && !FindCommand(o.command))
            throw Failure(ExitUsage,
                          QStringLiteral("unknown command \"%1\" (see km17ctl --help)").arg(o.command));
        return o;
    }
    // The connection count is checked before the command, so conflicting connection options are
    // reported even when the command is also missing.
    if (connections > 1)
        throw Failure(ExitUsage, QStringLiteral("give only one of --port, --irda and --simulate"));
    if (o.command.isEmpty())
        throw Failure(ExitUsage, QStringLiteral("no command given (see km17ctl --help)"));
    if (!FindCommand(o.command))
        throw Failure(ExitUsage,
                      QStringLiteral("unknown command \"%1\" (see km17ctl --help)").arg(o.command));

    // expect checks the argument count inclusively and reports the command's synopsis. FindCommand
    // cannot return null here because the command was checked just above.
    const auto expect = [&](int min, int max) {
        if (o.arguments.size() < min || o.arguments.size() > max)
            throw Failure(ExitUsage, QStringLiteral("usage: km17ctl [options] %1")
                                         .arg(QLatin1String(FindCommand(o.command)->synopsis)));
    };
    const QString& c = o.command;
    // read, write, dump-list and dump-flash take exactly one file, and set takes 1 to 1000
    // NAME=VALUE words. clock and alarm-test take at most one argument, and every other command,
    // batch included, takes none.
    if (c == QLatin1String("read") || c == QLatin1String("write") || c == QLatin1String("dump-list") ||
        c == QLatin1String("dump-flash"))
        expect(1, 1);
    else if (c == QLatin1String("set"))
        expect(1, 1000);
    else if (c == QLatin1String("clock"))
        expect(0, 1);
    else if (c == QLatin1String("alarm-test")) {
        expect(0, 1);
        // The alarm-test code is resolved during parsing, so a bad name fails as a usage error.
        // Without an argument, alarmTestCode keeps its default from Options.
        if (!o.arguments.isEmpty()) o.alarmTestCode = AlarmTestCode(o.arguments.first());
    } else
        expect(0, 0);
    const bool batch = c == QLatin1String("batch");
    // --count outside monitor and batch, or --from or --to outside dump-flash, is refused with one
    // shared message. The checks test presence, so "--from 0" counts as given.
    if ((o.count && c != QLatin1String("monitor") && !batch) ||
        ((o.from || o.to) && c != QLatin1String("dump-flash")))
        throw Failure(ExitUsage,
                      QStringLiteral("--count belongs to monitor and batch, --from and --to to dump-flash"));
    // Each of the batch-only options is refused on any other command, even when --template is also
    // given.
    if (!batch &&
        (!o.batchTemplate.isEmpty() || o.clockNow || o.powerOff || !o.report.isEmpty() || o.identity))
        throw Failure(
            ExitUsage,
            QStringLiteral("--template, --clock, --power-off, --report and --identity belong to batch"));
    // batch cannot run without --template; whether the file is usable is decided later, when the
    // batch loads it.
    if (batch && o.batchTemplate.isEmpty())
        throw Failure(ExitUsage, QStringLiteral("batch needs --template FILE.seq"));
    // Another model is refused on the line; writing it anyway is for a single instrument only.
    if (batch && o.force) throw Failure(ExitUsage, QStringLiteral("--force does not apply to batch"));
    // --cylinder and --certificate are checked only for which command they belong to; the cylinder
    // register and the output path are not consulted here.
    if ((!o.cylinder.isEmpty() || !o.certificate.isEmpty()) && c != QLatin1String("span"))
        throw Failure(ExitUsage, QStringLiteral("--cylinder and --certificate belong to span"));
    // This applies only when both are given: "--from 10 --to 5" is refused, while equal values,
    // naming one block, pass.
    if (o.from && o.to && *o.from > *o.to)
        throw Failure(ExitUsage, QStringLiteral("--from %1 is beyond --to %2").arg(*o.from).arg(*o.to));
    return o;
}

} // namespace cli
