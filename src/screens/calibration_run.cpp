// The zero and span runs of the calibration run window.
#include "screens/calibration_run.h"

#include "link/ktif.h"
#include "model/datetime.h"
#include "model/instrument.h"
#include "model/operation_state.h"
#include "model/reading.h"
#include "model/text_table.h"
#include "records/config.h"
#include "screens/calibration_screen.h"
#include "screens/screen_texts.h"
#include "screens/window_font.h"
#include "session/session.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The colour of the failure lines sent through Info.
const QColor Red(255, 0, 0);
}

// The window has a title bar but no system buttons. The operation state is read once here, so the
// caller must set it before constructing the window.
frmUploadCalib::frmUploadCalib(uclKtif& link, clsInstrument* mainRecord, frmCalibration* screen,
                               QWidget* parent, session::Session* session)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
    , link_(link)
    , session_(session)
    , mainRecord_(mainRecord)
    , screen_(screen)
    , state_(OperationState()) {
    setObjectName(QStringLiteral("frmUploadCalib"));
    setModal(true);
    lblUpload_ = new QLabel(this);
    lblUpload_->setObjectName(QStringLiteral("lblUpload"));
    lblUpload_->setAlignment(Qt::AlignCenter);
    // A running busy bar is the animation; no video file is needed.
    amnUpload_ = new QProgressBar(this);
    amnUpload_->setObjectName(QStringLiteral("amnUpload"));
    // A range of 0 to 0 turns the bar into a running busy indicator with no end.
    amnUpload_->setRange(0, 0);
    amnUpload_->setTextVisible(false);
    cmdUpload_ = new QPushButton(LoadText(screen_text::Cancel), this);
    cmdUpload_->setObjectName(QStringLiteral("cmdUpload"));
    // The Cancel button is created but kept hidden, since a run cannot be stopped.
    cmdUpload_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblUpload_);
    layout->addWidget(amnUpload_);
    layout->addWidget(cmdUpload_, 0, Qt::AlignHCenter);

    ApplySharedFont(*this, AppConfig().settings.font);
    // Only SpanCal chooses the span text; every other state shows the zero text, matching the
    // choice made in Run().
    const QString text = state_ == OpState::SpanCal ? LoadText(screen_text::AdjustingSpan)
                                                    : LoadText(screen_text::AdjustingZero);
    setWindowTitle(text);
    lblUpload_->setText(text);

    // 288 pixels plus 240 twips wide; twice the label's height plus room for the bar.
    const double dpi =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInch() : 96.0;
    // 1440 twips make an inch: at 96 dpi, 240 twips are 16 pixels, so the window is 304 pixels
    // wide.
    const int width = 288 + qRound(240 * dpi / 1440.0);
    const int height = 64 + 2 * lblUpload_->sizeHint().height() + amnUpload_->sizeHint().height();
    // The layout's minimum height wins whenever the sum above is smaller.
    resize(width, qMax(height, minimumSizeHint().height()));

    // A one-shot 1 ms timer, started from showEvent, calls Run() once the window is on screen.
    tmrInter_.setSingleShot(true);
    tmrInter_.setInterval(1);
    connect(&tmrInter_, &QTimer::timeout, this, &frmUploadCalib::Run);
}

frmUploadCalib::~frmUploadCalib() {
    tmrInter_.stop();
}

QString frmUploadCalib::Message() const {
    return lblUpload_->text();
}

void frmUploadCalib::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the available area of the window's own screen each time it is shown.
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    // The run starts once the window is up, so the user sees what is going on.
    if (!started_) tmrInter_.start();
}

void frmUploadCalib::closeEvent(QCloseEvent* event) {
    // Nothing may interrupt a run: the instrument would be left half calibrated.
    if (!finished_) {
        // Close requests are refused until Finish() has run.
        event->ignore();
        return;
    }
    tmrInter_.stop();
    QDialog::closeEvent(event);
}

void frmUploadCalib::reject() {
    // Escape and any other reject are ignored while the run goes on.
    if (finished_) QDialog::reject();
}

void frmUploadCalib::Run() {
    // started_ keeps a second call, from the timer or from outside, from starting another run.
    if (started_) return;
    started_ = true;
    tmrInter_.stop();
    if (state_ == OpState::SpanCal)
        RunSpan();
    else
        RunZero();
}

void frmUploadCalib::RunZero() {
    GasFlags status{};
    // Live readings stop for the duration of the run, and Finish() turns them back on.
    link_.setRunDensty(false);
    bool ok = false;
    const session::Outcome outcome = Session().Zero(&ok);
    if (ok) {
        // Only gas 0's status is read; the other entries stay false.
        status[0] = link_.ZeroStatus(0);
    } else {
        ReportFailure(outcome);
        emit Info(LoadText(screen_text::CalibrationFail), Red);
        link_.AddLog(LoadText(screen_text::LogCalibFailed, DateText()));
    }
    // The screen gets the result before the window closes, and true marks it as a zero run.
    if (screen_) screen_->SetCalibResult(ok, status, true);
    Finish();
}

void frmUploadCalib::RunSpan() {
    GasFlags status{};
    link_.setRunDensty(false);
    session::SpanRequest request;
    // The main record follows the instrument's newest calibration whatever the outcome.
    request.history = mainRecord_;
    // Without a screen, the request carries no gas record, calibration gas or cylinder.
    if (screen_) {
        request.gas = &screen_->CalibRecord();
        request.calibrationGas = screen_->PendingCalibrationGas(0);
        request.cylinder = screen_->ChosenCylinder();
    }
    const session::CalibrationReport report = Session().Span(request);
    // When a cylinder was chosen, its concentration is the value reported as written; otherwise
    // the screen's pending value is used.
    if (report.calibrationGasWritten)
        CalibrationGasWritten(request.cylinder ? float(request.cylinder->concentration)
                                               : *request.calibrationGas);
    const bool ok = report.completed;
    if (ok) {
        status[0] = link_.SpanStatus(0);
    } else if (!report.refusal.isEmpty()) {
        if (screen_)
            screen_->SetCalibFailure(report.refusal + QStringLiteral("\r\n") +
                                     LoadText(screen_text::NothingSent));
    } else {
        ReportFailure(report.outcome);
        // SA,W marks a failed write of the calibration gas, which gets its own line before the
        // general failure line.
        if (report.outcome.command == QLatin1String("SA,W"))
            emit Info(LoadText(screen_text::CalGasWriteFailed), Red);
        emit Info(LoadText(screen_text::CalibrationFail), Red);
    }
    if (screen_) screen_->SetCalibResult(ok, status, false);
    Finish();
}

// Returns the session passed in, or else one created on first use and kept for the lifetime of the
// window.
session::Session& frmUploadCalib::Session() {
    if (session_) return *session_;
    // Without the owner's session (a screen opened on its own) the run still goes the same way,
    // only unrecorded.
    if (!ownSession_) ownSession_ = std::make_unique<session::Session>(link_, QString());
    return *ownSession_;
}

void frmUploadCalib::CalibrationGasWritten(float value) {
    if (!screen_) return;
    screen_->CalibrationGasWritten(0, value);
    // The working record follows, or a later "Update" would write the old value back.
    if (mainRecord_) {
        // The pending-change flag is read before and restored after, so taking the new value does
        // not change whether the record counts the calibration gas as edited.
        const bool pending = mainRecord_->Change_AutoCal(0);
        mainRecord_->setAutoCalib(0, value);
        mainRecord_->setChange_AutoCal(0, pending);
    }
}

void frmUploadCalib::ReportFailure(const session::Outcome& outcome) {
    if (!screen_) return;
    // The step starts from the kind of run and is narrowed by the command that failed: SA,W names
    // the calibration-gas step, and SZ,C the zero-result step.
    int step = state_ == OpState::SpanCal ? screen_text::StepSpan : screen_text::StepZero;
    if (outcome.command == QLatin1String("SA,W"))
        step = screen_text::StepCalibrationGas;
    else if (outcome.command == QLatin1String("SZ,C"))
        step = screen_text::StepZeroResult;
    // The link still holds the finer cause the outcome's kind folds together.
    const ExchangeFailure& failure = link_.LastFailure();
    // NoAnswer is the default, and it is also kept for a None cause when Cancel is not set.
    int cause = screen_text::CauseNoAnswer;
    switch (failure.Cause) {
    case ExchangeFault::None:
        // The zero run's wait between status polls ends on Cancel without a failed exchange.
        if (link_.Cancel()) cause = screen_text::CauseCancelled;
        break;
    case ExchangeFault::NoAnswer:
        break;
    case ExchangeFault::Refused:
        cause = screen_text::CauseRefused;
        break;
    case ExchangeFault::BadReply:
        cause = screen_text::CauseBadReply;
        break;
    case ExchangeFault::BadCheck:
        cause = screen_text::CauseBadCheck;
        break;
    case ExchangeFault::LineError:
        cause = screen_text::CauseLineError;
        break;
    case ExchangeFault::PortLost:
        cause = screen_text::CausePortLost;
        break;
    case ExchangeFault::Cancelled:
        cause = screen_text::CauseCancelled;
        break;
    case ExchangeFault::NotConfirmed:
        cause = screen_text::CauseNotConfirmed;
        break;
    case ExchangeFault::Unfit:
        cause = screen_text::CauseUnfit;
        break;
    }
    screen_->SetCalibFailure(LoadText(screen_text::StepFailed, LoadText(step), LoadText(cause)));
}

void frmUploadCalib::Finish() {
    // The reading flag is cleared first, then polling resumes, and finished_ is set before
    // accept(), so later close requests and Escape are let through.
    if (screen_) screen_->ClearReadingArrived();
    link_.setRunDensty(true);
    finished_ = true;
    accept();
}
