// An identity text field (Serial No., Station ID, User ID): refuses keys that would make the text
// invalid, enters letters in upper case, and on leaving stores a valid text into the record or
// falls back to the record's value.
#pragma once

#include <QLineEdit>

class clsInstrument;

class IdentityEdit : public QLineEdit {
    Q_OBJECT
public:
    // Wide enough for a typical identity in the current font, so no text is cut.
    QSize minimumSizeHint() const override;
    // field: 0 Serial No., 1 Station ID, 2 User ID.
    IdentityEdit(int field, QWidget* parent = nullptr);

    int field() const { return field_; }
    void setRecord(clsInstrument* record) { record_ = record; }
    // Shows the record's current value.
    void Refresh();
    // The leave step: store a valid text, or restore the record's value.
    void Store();

    QString RecordValue() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromPaste();

private:
    int field_;
    clsInstrument* record_ = nullptr;
};
