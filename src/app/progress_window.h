// frmUpload: the small window shown while the main window reads from or writes to the
// instrument. It runs nothing itself; for long transfers it offers a cancel button that stops
// the link's running exchange.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class uclKtif;

class frmUpload : public QDialog {
    Q_OBJECT
public:
    // operationState chooses the texts and whether the transfer can be cancelled.
    frmUpload(int operationState, uclKtif* link, QWidget* parent = nullptr);
    ~frmUpload() override;

    bool Canceled() const { return canceled_; }
    void setCanceled(bool value) { canceled_ = value; }
    void setMessage(const QString& text);
    QString Message() const;
    QPushButton* CancelButton() const { return cmdUpload_; }
    // Offers the cancel button whatever the state (a long read may be given up safely).
    void setCancellable(bool on);
    // Text for each operation state; the second value tells whether cancelling is offered.
    static QString StateText(int operationState);
    static bool StateCancellable(int operationState);

public slots:
    void CancelClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    uclKtif* link_;
    bool canceled_ = false;
    QLabel* lblUpload_;
    QProgressBar* amnUpload_;
    QPushButton* cmdUpload_;
    QTimer tmrInter_;
};
