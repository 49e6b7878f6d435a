// Helpers for the factory settings dialog tests: a sample record, answered message boxes and
// file dialogs, and cell editing through the grids' real editors.
#pragma once

#include "factory/fs_dialog.h"
#include "model/instrument.h"
#include "model/messages.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QLocale>
#include <QTableWidget>
#include <QTest>
#include <memory>

struct RecordedMessage {
    QString text;
    QString title;
};

class RecordingMessages : public MessageInterface {
public:
    RecordingMessages() { SetMessages(this); }
    ~RecordingMessages() override { SetMessages(nullptr); }

    MsgResult Message(const QString& text, const QString& title, MsgButtons, MsgIcon) override {
        messages.push_back({text, title});
        return MsgResult::Ok;
    }
    QString OpenFileName(const QString&, const QString& folder, const QString&) override {
        folders << folder;
        return openAnswer;
    }
    QString SaveFileName(const QString&, const QString& folder, const QString&) override {
        folders << folder;
        return saveAnswer;
    }

    std::vector<RecordedMessage> messages;
    // The folder or suggested path each file dialog was opened with.
    QStringList folders;
    QString openAnswer;
    QString saveAnswer;
};

class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// A record as read from an instrument: library gases named G1..G30, two selected entries with
// non-zero curves, a few stations, flags clear.
inline void FillSampleRecord(clsInstrument& r, const QString& model) {
    r.setModelTyp(model);
    for (int i = 0; i < clsInstrument::LiCount; ++i) {
        r.setLI_Name(i, QStringLiteral("G%1").arg(i));
        r.setLI_FullScale(i, 100.0f);
        r.setLI_Digit(i, 1.0f);
        r.setLI_Unit(i, QStringLiteral("%LEL"));
        r.setLI_elem_vol(i, qint16(1000 + i));
        r.setLI_Ratio(i, 1.0f);
    }
    for (int i = 0; i < clsInstrument::LsCount; ++i) {
        r.setLS_Name(i, QStringLiteral("HEXANE"));
        r.setLS_FullScale(i, 100.0f);
        r.setLS_Digit(i, 1.0f);
        r.setLS_Point(i, 0);
        r.setLS_Unit(i, QStringLiteral("%LEL"));
        r.setLS_elem_vol(i, 2500);
        r.setLS_Ratio(i, 2.0f);
        r.setLS_Linear1_a(i, 0.5);
        r.setLS_Linear1_b(i, 0.25);
        r.setLS_Linear1_c(i, 1.0);
        r.setLS_Linear2_a(i, 0.5);
        r.setLS_Linear2_b(i, 0.25);
        r.setLS_Linear2_c(i, 1.0);
    }
    r.setStationList(0, QStringLiteral("GATE 1"));
    r.setStationList(1, QStringLiteral("   "));
    r.setStationList(2, QString());
    r.setSE(30);
    r.setCalLimit(180);
    r.setJH(QStringLiteral("2401011230"));
    r.setAlarmO2(2);
    r.setAK(1);
    r.ClearChangeFlags();
}

// A shown dialog on a sample record.
struct DialogFixture {
    explicit DialogFixture(const QString& model = QStringLiteral("KM")) {
        FillSampleRecord(main, model);
        dialog = std::make_unique<frmFsDialog>(main);
        dialog->show();
    }
    ~DialogFixture() { dialog.reset(); }

    clsInstrument main;
    RecordingMessages messages;
    std::unique_ptr<frmFsDialog> dialog;
};

// Opens the cell's editor; nullptr when the cell refuses editing.
inline QWidget* OpenEditor(QTableWidget* grid, int row, int column) {
    grid->setCurrentCell(row, column);
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) return nullptr;
    grid->editItem(item);
    return grid->indexWidget(grid->model()->index(row, column));
}

// Presses Return in the editor, as the user commits an edit.
inline void CommitEditor(QWidget* editor) {
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// Puts the text into the cell's editor (a drop-down selects the item) and commits it. False
// when the cell cannot be edited or the drop-down has no such item.
inline bool EditCell(QTableWidget* grid, int row, int column, const QString& text) {
    QWidget* editor = OpenEditor(grid, row, column);
    if (!editor) return false;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const int index = combo->findText(text);
        if (index < 0) return false;
        combo->setCurrentIndex(index);
    } else {
        qobject_cast<QLineEdit*>(editor)->setText(text);
    }
    CommitEditor(editor);
    return true;
}

// Types keys into a fresh editor of the cell and returns what the editor holds, leaving the
// editor open so the caller can commit it.
inline QString TypeKeys(QTableWidget* grid, int row, int column, const QString& keys,
                        QLineEdit** out = nullptr) {
    auto* edit = qobject_cast<QLineEdit*>(OpenEditor(grid, row, column));
    if (!edit) return QStringLiteral("<no editor>");
    edit->clear();
    QTest::keyClicks(edit, keys);
    if (out) *out = edit;
    return edit->text();
}

inline QString Cell(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}
