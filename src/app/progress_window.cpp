// Texts, cancel button and sizing of the progress window.
#include "app/progress_window.h"

#include "link/ktif.h"
#include "model/text_table.h"
#include "records/config.h"
#include "screens/window_font.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// States 1, 3, 4 and 6 have their own texts; every other state, unknown ones included, shares text
// 6002.
QString frmUpload::StateText(int operationState) {
    switch (operationState) {
    case 1:
        return LoadText(6001);
    case 3:
        return LoadText(6003);
    case 4:
        return LoadText(6004);
    case 6:
        return LoadText(6005);
    default:
        return LoadText(6002);
    }
}

// Only state 1 offers the cancel button at first; setCancellable can show it later for other
// states.
bool frmUpload::StateCancellable(int operationState) {
    return operationState == 1;
}

// Only WindowTitleHint together with CustomizeWindowHint gives a title bar without a close button,
// so the user can end a transfer only through the cancel button.
frmUpload::frmUpload(int operationState, uclKtif* link, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
    , link_(link) {
    setObjectName(QStringLiteral("frmUpload"));
    // Modeless, so show() returns at once and the caller keeps running the transfer while the
    // window is up.
    setModal(false);
    ApplySharedFont(*this, AppConfig().settings.font);
    lblUpload_ = new QLabel(this);
    lblUpload_->setObjectName(QStringLiteral("lblUpload"));
    lblUpload_->setAlignment(Qt::AlignCenter);
    // Long messages and large fonts wrap rather than being cut at the window's edge.
    lblUpload_->setWordWrap(true);
    // No video player is needed: a running busy bar is the animation.
    amnUpload_ = new QProgressBar(this);
    amnUpload_->setObjectName(QStringLiteral("amnUpload"));
    // A range of 0 to 0 makes the bar run as a busy indicator with no percentage.
    amnUpload_->setRange(0, 0);
    amnUpload_->setTextVisible(false);
    cmdUpload_ = new QPushButton(LoadText(7011), this);
    cmdUpload_->setObjectName(QStringLiteral("cmdUpload"));
    connect(cmdUpload_, &QPushButton::clicked, this, &frmUpload::CancelClicked);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblUpload_);
    layout->addWidget(amnUpload_);
    layout->addWidget(cmdUpload_, 0, Qt::AlignHCenter);

    const QString text = StateText(operationState);
    setWindowTitle(text);
    lblUpload_->setText(text);
    cmdUpload_->setVisible(StateCancellable(operationState));
    // Clears the cancel state of any earlier run.
    canceled_ = false;

    // 288 pixels plus 240 twips wide; tall enough for the label, the bar and the button.
    const double dpi =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInch() : 96.0;
    // Wider when the font is: the title and the caption must not be cut.
    const int width = qMax(288 + qRound(240 * dpi / 1440.0), fontMetrics().averageCharWidth() * 40);
    // The wrapped label's height, measured 24 pixels narrower than the window.
    const int labelHeight = lblUpload_->heightForWidth(width - 24);
    // The label height is weighted 2.6 when the cancel button shows and 2.0 otherwise; a 20-pixel
    // label with the button gives 64 + 52 plus the bar's hint.
    const int height = 64 + qRound((cmdUpload_->isVisibleTo(this) ? 2.6 : 2.0) * labelHeight) +
                       amnUpload_->sizeHint().height();
    // The window is never made smaller than its layout's minimum.
    resize(width, qMax(height, minimumSizeHint().height()));

    // Once started in showEvent, every 500 ms the window is raised and activated so it stays in
    // front of the main window during the transfer.
    tmrInter_.setInterval(500);
    connect(&tmrInter_, &QTimer::timeout, this, [this] {
        raise();
        activateWindow();
    });
}

frmUpload::~frmUpload() {
    tmrInter_.stop();
}

// The window only grows, never shrinks, when a new text wraps onto more lines. repaint() draws at
// once, so the text appears even while the caller is blocked in a transfer.
void frmUpload::setMessage(const QString& text) {
    lblUpload_->setText(text);
    if (layout()->hasHeightForWidth()) {
        const int needed = layout()->totalHeightForWidth(width());
        if (needed > height()) resize(width(), needed);
    }
    lblUpload_->repaint();
}

QString frmUpload::Message() const {
    return lblUpload_->text();
}

void frmUpload::setCancellable(bool on) {
    cmdUpload_->setVisible(on);
}

// Only the first click acts: it shows the cancelling text, raises the link's cancel flag, logs the
// cancel and disables the button.
void frmUpload::CancelClicked() {
    if (canceled_) return;
    setMessage(LoadText(6006));
    // With no link, only the window's own cancel state changes.
    if (link_) {
        link_->setCancel(true);
        link_->AddLog(QStringLiteral("= User Cancel ="));
    }
    canceled_ = true;
    cmdUpload_->setEnabled(false);
}

void frmUpload::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on its current screen each time it is shown; the front-keeping timer starts only
    // now.
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    tmrInter_.start();
}

void frmUpload::closeEvent(QCloseEvent* event) {
    // Stopped first, so a closing window is no longer raised.
    tmrInter_.stop();
    QDialog::closeEvent(event);
}
