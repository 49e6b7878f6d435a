// frmUploadCalib: the small modal window that carries out one zero or span calibration as soon as
// it has opened, with live readings paused, hands the outcome to the calibration screen and closes
// itself. A calibration run cannot be cancelled.
#pragma once

#include <QColor>
#include <QDialog>
#include <QTimer>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class clsInstrument;
class frmCalibration;
class uclKtif;
namespace session {
class Session;
struct Outcome;
} // namespace session

class frmUploadCalib : public QDialog {
    Q_OBJECT
public:
    // The operation state (3 zero, 4 span) chooses the run. mainRecord receives the latest
    // calibration history after a span; screen receives the result.
    // Both calibrations run through session, which records them; without one the run uses a
    // session of its own that records nothing.
    frmUploadCalib(uclKtif& link, clsInstrument* mainRecord, frmCalibration* screen,
                   QWidget* parent = nullptr, session::Session* session = nullptr);
    ~frmUploadCalib() override;

    bool Canceled() const { return canceled_; }
    QString Message() const;
    bool Finished() const { return finished_; }

    // The run itself; only the first call does anything, and the window closes at its end.
    void Run();

signals:
    void Info(const QString& text, const QColor& colour);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void RunZero();
    void RunSpan();
    session::Session& Session();
    // The instrument took a new calibration-gas concentration: the screen and the working record follow.
    void CalibrationGasWritten(float value);
    // Tells the screen which step failed and why.
    void ReportFailure(const session::Outcome& outcome);
    void Finish();

    uclKtif& link_;
    session::Session* session_;
    std::unique_ptr<session::Session> ownSession_;
    clsInstrument* mainRecord_;
    frmCalibration* screen_;
    qint16 state_;
    bool canceled_ = false;
    bool started_ = false;
    bool finished_ = false;
    QLabel* lblUpload_;
    QProgressBar* amnUpload_;
    QPushButton* cmdUpload_;
    QTimer tmrInter_;
};
