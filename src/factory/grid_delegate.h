// One delegate for the three grids of the factory settings dialog: each grid describes its cells
// by rules (drop-down items, key filter, commit check) instead of subclassing an editor per grid.
#pragma once

#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

struct CellRules {
    // Non-empty: the cell is edited with a drop-down of these items.
    std::function<QStringList(const QModelIndex&)> listItems;
    // Whether a typed key may enter; result is the text the editor would then hold.
    std::function<bool(const QModelIndex&, QChar key, const QString& result)> keyRule;
    // Upper limit of the edit text (0: none); also bounds pasted text.
    std::function<int(const QModelIndex&)> maxLength;
    bool upperCase = false;
    // The text to store, or nothing to refuse the edit and keep the previous text.
    std::function<std::optional<QString>(const QModelIndex&, const QString& text)> commit;
    // Runs after an accepted edit has been stored in the cell.
    std::function<void(const QModelIndex&)> committed;
    // Every change of a text editor's content, including the initial fill.
    std::function<void(const QString&)> editTextChanged;
    // What the cell accepts, for the user told why a key or a value was refused: "0 to 120".
    std::function<QString(const QModelIndex&)> allowed;
};

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(CellRules rules, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // The reason for a refused key or value of the cell, with what the cell allows.
    QString KeyRefusal(const QModelIndex& index, QChar key) const;
    QString ValueRefusal(const QModelIndex& index, const QString& text) const;

signals:
    // A key or an edit was refused (the user hears a beep); reason says why and what is allowed.
    void refused(const QString& reason) const;
    // An edit was accepted: an earlier refusal no longer applies.
    void accepted() const;

private:
    CellRules m_rules;
    mutable bool m_committing = false;
};

// The system beep, and the refusal signal that the window shows and tests watch.
void RefuseWithBeep(const GridDelegate* delegate, const QString& reason);
