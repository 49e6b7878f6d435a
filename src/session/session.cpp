/*
 * Sets up a session and tracks where its working record came from. The constructor ties the link's
 * connect and disconnect signals to InstrumentChanged, so the cached read is distrusted whenever
 * the instrument may have been swapped. Settings feed the link's retries and time-out, and a stop
 * request cancels the link except during a write. Configure, Open and WaitConnected delegate to
 * the link-setup functions, and the target is kept only after a successful configure. LoadFile
 * reads into a copy through ProbeFile, then imports the file a second time, silently, into a blank
 * record to learn the file's own model.
 */
#include "session/session.h"
#include "session/session_internal.h"

#include "fleet/fleet_recorder.h"
#include "model/messages.h"
#include "records/config.h"
#include "records/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace session {

// Copies slot 0's calibration date, before and after values, and bump date, result and
// concentration; the span uses it to give the cached read and the identity the newest calibration
// record.
void CopyHistory(const clsInstrument& from, clsInstrument& to) {
    to.setCalibDate(0, from.CalibDate(0));
    to.setCalibBefore(0, from.CalibBefore(0));
    to.setCalibAfter(0, from.CalibAfter(0));
    to.setBumpDates(0, from.BumpDates(0));
    to.setBumpResult(0, from.BumpResult(0));
    to.setBumpConcentration(0, from.BumpConcentration(0));
}

namespace {

// Messages of a file read a second time say nothing new.
class SilentMessages : public MessageInterface {
public:
    // Installs itself as the message handler and restores the previous one on destruction, so the
    // silence lasts for exactly one scope.
    SilentMessages()
        : previous_(&Messages()) {
        SetMessages(this);
    }
    ~SilentMessages() override { SetMessages(previous_); }
    // Answers Yes to any yes/no question and Ok to anything else without showing it, so a second
    // import never stops on a prompt; the file dialogs below return empty names.
    MsgResult Message(const QString&, const QString&, MsgButtons buttons, MsgIcon) override {
        return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgResult::Yes
                                                                                  : MsgResult::Ok;
    }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }

private:
    MessageInterface* previous_;
};

} // namespace

Session::Session(uclKtif& link, const QString& folder, QObject* parent)
    : QObject(parent)
    , link_(link)
    , folder_(folder) {
    // Another instrument may be put in front of the adapter between two connections.
    connect(&link_, &uclKtif::OnConnect, this, [this] { InstrumentChanged(); });
    connect(&link_, &uclKtif::OnDisconnect, this, [this] { InstrumentChanged(); });
}

Session::~Session() = default;

void Session::ApplySettings(const AppSettings& settings) {
    recordSuffix_ = settings.recordSuffix;
    // Only gas slot 0's lock is kept.
    gasLocked_ = settings.gasLocked[0];
    link_.setRetry(static_cast<qint16>(EffectiveRetry(settings.retry)));
    link_.setTimeout(static_cast<qint16>(EffectiveTimeout(settings.timeout)));
}

// Example: "site_A" passes and "a/b" fails on '/'; an empty suffix passes, because none_of over no
// characters is true.
bool Session::ValidRecordSuffix(const QString& suffix) {
    static const QString forbidden = QStringLiteral("\\/:|<>*?\"");
    return std::none_of(suffix.begin(), suffix.end(), [](QChar c) { return forbidden.contains(c); });
}

void Session::RequestStop() {
    stopRequested_ = true;
    // The flag is raised even during a write so later steps can see it, but the link is not
    // cancelled then, so the write reaches its read-back.
    if (writing_) return;
    link_.setCancel(true);
    // A read waiting for its reply is abandoned; the engine drops a late reply to it.
    if (StateOf(link_) == LinkState::WaitRead) link_.setStatus(LinkStatus::Cancelled);
}

// ---- Link ----

LinkPlan Session::Configure(const LinkRequest& request, const AppSettings& settings) {
    LinkPlan plan = ConfigureLink(link_, request, settings);
    // A failed configure leaves the previous target in place for Open.
    if (plan.outcome.Ok()) target_ = plan.target;
    return plan;
}

Outcome Session::Open() {
    return OpenPort(link_, target_);
}

Outcome Session::WaitConnected() {
    return session::WaitConnected(link_, target_);
}

// ---- Origin ----

void Session::ForgetRecord() {
    origin_ = {};
    InstrumentChanged();
}

// Static and touching no origin. The file is opened and closed only to obtain an error text, and a
// missing path gets its own message.
Outcome Session::ProbeFile(clsInstrument& record, const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return Outcome::Failure(
            OutcomeKind::FileError,
            QStringLiteral("cannot read %1: %2")
                .arg(path, QFileInfo::exists(path) ? file.errorString() : QStringLiteral("no such file")));
    file.close();
    if (!ImportSettingsFile(record, path))
        return Outcome::Failure(OutcomeKind::FileError,
                                QStringLiteral("%1 is not a settings file that can be loaded (a line could "
                                               "not be read)")
                                    .arg(path));
    return Outcome::Success();
}

Outcome Session::LoadFile(clsInstrument& record, const QString& path) {
    // Into a copy: a file that fails half-way must not leave a half-changed record whose raised
    // flags the next write would send.
    clsInstrument loaded = record;
    // Working on the copy means an early return leaves the caller's record exactly as it was.
    const Outcome read = ProbeFile(loaded, path);
    if (!read.Ok()) return read;
    // The file's own model: its gas line sets it, a file without one names none.
    clsInstrument alone;
    {
        // The second import's result is ignored; only the model it sets is used.
        SilentMessages silent;
        ImportSettingsFile(alone, path);
    }
    loaded.SetChangeFlags(true, false);
    loaded.setImportFlag(-1);
    record = loaded;
    // The origin names the file and the model the file itself gave, which is none when it has no
    // gas line.
    origin_ = {RecordSource::LoadedFromFile, alone.ModelTyp(), QString(), path};
    return Outcome::Success();
}

} // namespace session
