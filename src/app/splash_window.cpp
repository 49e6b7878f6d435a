// Layout and timing of the splash window.
#include "app/splash_window.h"

#include "model/messages.h"
#include "model/text_table.h"
#include "records/service_lists.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

// A frameless splash-screen dialog that accepts itself after closeAfterMs (2500 by default), so a
// caller waiting on it goes on without any input.
frmSplash::frmSplash(int closeAfterMs, QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSplash"));
    setStyleSheet(QStringLiteral("QDialog { border: 2px solid palette(dark); }"));
    auto* title = new QLabel(QStringLiteral("17-Series"), this);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 2.2);
    big.setBold(true);
    title->setFont(big);
    auto* subtitle = new QLabel(LoadText(5011), this);
    // PartNumber is a plain C string, hence QLatin1String; the label reads "P.No." followed by it.
    auto* version = new QLabel(QStringLiteral("P.No.") + QLatin1String(PartNumber), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(subtitle, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(version, 0, Qt::AlignRight);
    // The timer is tied to the dialog, so it does not fire on a dialog that is already gone.
    QTimer::singleShot(closeAfterMs, this, &QDialog::accept);
}

// A double-click only opens an information box with an OK button; it does not stop the close timer
// set in the constructor.
void frmSplash::mouseDoubleClickEvent(QMouseEvent*) {
    Messages().Message(QStringLiteral("Pause!!"), QStringLiteral("Pause"), MsgButtons::Ok,
                       MsgIcon::Information);
}
