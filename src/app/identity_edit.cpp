// Typing and leaving rules of the identity text fields.
#include "app/identity_edit.h"

#include "model/instrument.h"
#include "model/value_checks.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QStyle>
#include <algorithm>

IdentityEdit::IdentityEdit(int field, QWidget* parent)
    : QLineEdit(parent)
    , field_(field) {
    // The widget's own length limit comes from the same rule as the text check, so the two never
    // disagree.
    setMaxLength(ValueChecks::IdentityMaxLength(field));
    // Text only enters through the checked paths below.
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    // Both editingFinished and focus loss call Store. The second call finds the value unchanged
    // and returns.
    connect(this, &QLineEdit::editingFinished, this, &IdentityEdit::Store);
}

// Field 0 reads the serial number, field 1 the station ID, and any other number the user ID.
// Without a record the text is empty.
QString IdentityEdit::RecordValue() const {
    if (!record_) return {};
    switch (field_) {
    case 0:
        return record_->SerialNo();
    case 1:
        return record_->StationID();
    default:
        return record_->UserID();
    }
}

void IdentityEdit::Refresh() {
    setText(RecordValue());
}

void IdentityEdit::Store() {
    if (!record_) return;
    const QString value = text();
    // An invalid text is not stored, and the field reverts to what the record holds.
    if (!ValueChecks::ValidIdentityText(field_, value)) {
        Refresh();
        return;
    }
    if (value == RecordValue()) return;
    switch (field_) {
    case 0:
        record_->setSerialNo(value);
        break;
    case 1:
        record_->setStationID(value);
        break;
    default:
        record_->setUserID(value);
        break;
    }
    // The record trims and fills an empty text; show what it holds.
    Refresh();
}

void IdentityEdit::keyPressEvent(QKeyEvent* event) {
    QString typed = event->text();
    const bool printable = typed.size() == 1 && typed.at(0).isPrint();
    // Paste is tested first; otherwise Ctrl+V would fall into the modifier branch and reach
    // QLineEdit unchecked.
    if (event->matches(QKeySequence::Paste)) {
        insertFromPaste();
        return;
    }
    // Arrows, Backspace, Delete and shortcuts keep QLineEdit's own handling.
    if (!printable || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    typed = typed.toUpper();
    // The candidate is the text after the key: the selection replaced, or the character put in at
    // the cursor. For example, "AB" with the cursor at 1 and the key c gives "ACB".
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? selectedText().size() : 0;
    QString candidate = text();
    candidate.replace(start, length, typed);
    if (!ValueChecks::ValidIdentityText(field_, candidate)) {
        QApplication::beep();
        return;
    }
    // insert replaces the selection in the same way the candidate did.
    insert(typed);
}

void IdentityEdit::insertFromPaste() {
    // Pasted text follows the same rules as typed text, as a whole.
    const QString pasted = QGuiApplication::clipboard()->text().toUpper();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? selectedText().size() : 0;
    QString candidate = text();
    candidate.replace(start, length, pasted);
    // An empty clipboard also beeps, as there is nothing to insert.
    if (pasted.isEmpty() || !ValueChecks::ValidIdentityText(field_, candidate)) {
        QApplication::beep();
        return;
    }
    insert(pasted);
}

void IdentityEdit::focusOutEvent(QFocusEvent* event) {
    // QLineEdit handles the focus loss first, and then the text is stored.
    QLineEdit::focusOutEvent(event);
    Store();
}

QSize IdentityEdit::minimumSizeHint() const {
    QSize size = QLineEdit::minimumSizeHint();
    // Twelve characters show serial numbers and most names whole; longer ones scroll.
    const int text = fontMetrics().horizontalAdvance(QString(12, QLatin1Char('0')));
    // The width is twelve zero characters plus the frame on both sides and 8 pixels of margin,
    // unless the base hint is already wider.
    size.setWidth(std::max(size.width(), text + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8));
    return size;
}
