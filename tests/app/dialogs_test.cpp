// Identity typing, the password dialog, adapter selection and the progress window.
#include "app/identity_edit.h"
#include "app/password_dialog.h"
#include "app/port_select.h"
#include "app/progress_window.h"
#include "app_support.h"
#include "link/ktif.h"
#include "model/text_table.h"
#include "support/fake_port.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// Each case uses a fresh edit. Typed letters are upper-cased, a '#' is dropped, and any character
// past the field's limit of 20 or 16 is refused.
TEST(IdentityEdit, TypingUpperCasesAndRefusesWhatTheFieldCannotHold) {
    clsInstrument record;
    struct Case {
        int field;
        QString typed;
        QString shown;
    };
    const Case cases[] = {
        {0, QStringLiteral("abc"), QStringLiteral("ABC")},
        {0, QStringLiteral("a#b"), QStringLiteral("AB")},
        {1, QStringLiteral("*-x y"), QStringLiteral("*-X Y")},
        {0, QString(21, QLatin1Char('1')), QString(20, QLatin1Char('1'))},
        {1, QString(17, QLatin1Char('2')), QString(16, QLatin1Char('2'))},
        {2, QString(17, QLatin1Char('z')), QString(16, QLatin1Char('Z'))},
    };
    for (const auto& c : cases) {
        IdentityEdit edit(c.field);
        edit.setRecord(&record);
        QTest::keyClicks(&edit, c.typed);
        EXPECT_EQ(edit.text(), c.shown) << "field " << c.field << " typed " << c.typed.toStdString();
    }
}

TEST(IdentityEdit, LeavingStoresValidTextOrFallsBack) {
    clsInstrument record;
    record.setSerialNo(QStringLiteral("OLD1"));
    // Clearing the change flags first means Change_SerialNo can only be true if Store set it.
    record.SetChangeFlags(false, false);
    IdentityEdit edit(0);
    edit.setRecord(&record);
    edit.Refresh();
    edit.setText(QStringLiteral("NEW-2"));
    edit.Store();
    EXPECT_EQ(record.SerialNo(), QStringLiteral("NEW-2"));
    EXPECT_TRUE(record.Change_SerialNo());

    // Invalid text leaves the record unchanged and puts the last stored text back into the edit.
    edit.setText(QStringLiteral("BAD#"));
    edit.Store();
    EXPECT_EQ(record.SerialNo(), QStringLiteral("NEW-2"));
    EXPECT_EQ(edit.text(), QStringLiteral("NEW-2"));
}

TEST(PasswordDialog, AcceptsAnyLetterCaseAndRefusesWrongText) {
    ScriptedMessages messages;
    frmPassword dialog(QStringLiteral("Ab12"));
    dialog.PasswordField()->setText(QStringLiteral("xx"));
    // A wrong password shows message 7101 under title 7102. The dialog keeps the text and stays
    // unpassed.
    dialog.OkClicked();
    EXPECT_FALSE(dialog.Passed());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadText(7101));
    EXPECT_EQ(messages.shown[0].title, LoadText(7102));
    EXPECT_EQ(dialog.PasswordField()->text(), QStringLiteral("xx"));

    // The comparison ignores letter case, so "aB12" matches "Ab12".
    dialog.PasswordField()->setText(QStringLiteral("aB12"));
    dialog.OkClicked();
    EXPECT_TRUE(dialog.Passed());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(PasswordDialog, GivingUpAsksBeforeEnding) {
    ScriptedMessages messages;
    frmPassword dialog(QStringLiteral("8264"));
    dialog.show();
    // Answering No to the question shown on cancel keeps the dialog open.
    messages.answers = {MsgResult::No};
    dialog.CancelButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(messages.shown.back().text, LoadText(5373));

    // Closing the window asks the same question. Yes ends the dialog without a pass.
    messages.answers = {MsgResult::Yes};
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.Passed());
}

TEST(PortSelection, PortNumberIsTheNameTrailingNumber) {
    // The number is taken from the digits at the end of the name. With no digits at the end, the
    // result is 0.
    EXPECT_EQ(PortNumber(QStringLiteral("COM12")), 12);
    EXPECT_EQ(PortNumber(QStringLiteral("/dev/ttyUSB2")), 2);
    EXPECT_EQ(PortNumber(QStringLiteral("COMX")), 0);
}

TEST(PortSelection, TwoAdaptersAskAndRememberTheChoice) {
    const QStringList two = {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1")};
    qint16 selection = 0;
    QStringList offered;
    // The chooser returns a 1-based choice, so 2 opens the second port and is stored in selection.
    EXPECT_EQ(ChooseAdapterPort(two, selection, [&](const QStringList& ports) { return offered = ports, 2; }),
              two[1]);
    EXPECT_EQ(offered, two);
    EXPECT_EQ(selection, 2);
    // Closed without OK: the earlier choice stays.
    EXPECT_EQ(ChooseAdapterPort(two, selection, [](const QStringList&) { return 0; }), two[1]);
    qint16 fresh = 0;
    EXPECT_EQ(ChooseAdapterPort(two, fresh, [](const QStringList&) { return 0; }), two[0]);
    // One adapter: no question.
    EXPECT_EQ(ChooseAdapterPort({two[0]}, fresh, [](const QStringList&) -> int { throw 1; }), two[0]);
    // An empty list gives an empty name without calling the chooser, even though it is null here.
    EXPECT_TRUE(ChooseAdapterPort({}, fresh, nullptr).isEmpty());
}

TEST(PortSelection, DialogListsThePortsWithTheFirstSelected) {
    frmIrCommSelect dialog({QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1")});
    EXPECT_EQ(dialog.PortList()->count(), 2);
    EXPECT_EQ(dialog.PortList()->currentIndex(), 0);
}

TEST(ProgressWindow, TextsAndCancelButtonByOperationState) {
    struct Case {
        int state;
        int text;
        bool cancel;
    };
    // Only state 1 shows a cancel button. States 0 and 9 both show text 6002, while the other
    // states each have their own text.
    for (const Case c : {Case{0, 6002, false}, Case{1, 6001, true}, Case{3, 6003, false},
                         Case{4, 6004, false}, Case{6, 6005, false}, Case{9, 6002, false}}) {
        frmUpload window(c.state, nullptr);
        EXPECT_EQ(window.windowTitle(), LoadText(c.text)) << c.state;
        EXPECT_EQ(window.Message(), LoadText(c.text)) << c.state;
        EXPECT_EQ(window.CancelButton()->isVisibleTo(&window), c.cancel) << c.state;
        EXPECT_FALSE(window.Canceled());
    }
}

TEST(ProgressWindow, CancelStopsTheLinkOnce) {
    QTemporaryDir dir;
    uclKtif link;
    // The link's timer is off and it logs into the temporary folder, so the log file can be read
    // back.
    link.setTimerEnabled(false);
    link.setLogFolder(dir.path());
    frmUpload window(1, &link);
    window.show();
    window.CancelButton()->click();
    EXPECT_TRUE(window.Canceled());
    EXPECT_TRUE(link.Cancel());
    // After one cancel, the message switches to text 6006 and the button is disabled.
    EXPECT_EQ(window.Message(), LoadText(6006));
    EXPECT_FALSE(window.CancelButton()->isEnabled());
    window.CancelButton()->click();
    QFile log(link.Log().FilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The second click writes no further entry, so the log holds the cancel marker exactly once.
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("= User Cancel =")), 1);
}
