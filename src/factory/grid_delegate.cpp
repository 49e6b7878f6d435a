/*
 * A single item delegate whose behaviour comes from a CellRules value. createEditor opens a
 * drop-down when listItems gives items, and otherwise a line editor guarded by a KeyFilter that
 * checks each printable key against the same rules. setModelData passes the editor's text to the
 * commit rule. It then either stores the returned text, runs the committed hook and emits
 * accepted, or beeps and emits refused with a reason built from the allowed rule.
 */
#include "factory/grid_delegate.h"

#include "model/text_table.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace {
// Filters the keys of one line editor by its cell's key rule before the editor sees them.
class KeyFilter : public QObject {
public:
    // The filter is parented to the editor, so it is deleted with it. The rules are held by
    // reference to the delegate's member, so the delegate must outlive its editors. The persistent
    // index keeps naming the edited cell for the rule calls.
    KeyFilter(const GridDelegate* delegate, const CellRules& rules, QPersistentModelIndex index,
              QLineEdit* editor)
        : QObject(editor)
        , m_delegate(delegate)
        , m_rules(rules)
        , m_index(std::move(index))
        , m_editor(editor) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_editor || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        // Only single printable characters are judged; every other key reaches the editor
        // unchanged.
        if (typed.size() != 1 || !typed.at(0).isPrint()) return false; // Backspace, arrows, shortcuts
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;

        QChar c = typed.at(0);
        // Only ASCII a to z are raised; other letters pass as typed.
        const bool raise = m_rules.upperCase && c >= u'a' && c <= u'z';
        if (raise) c = c.toUpper();

        const QString text = m_editor->text();
        // Predicts the text after the key: the character replaces the selection, or is inserted at
        // the cursor. Example: text "AB", cursor at 1, key 'c' with upperCase gives "ACB".
        const int start =
            m_editor->hasSelectedText() ? m_editor->selectionStart() : m_editor->cursorPosition();
        const int length = m_editor->hasSelectedText() ? int(m_editor->selectedText().size()) : 0;
        const QString result = text.left(start) + c + text.mid(start + length);

        const int limit = m_rules.maxLength ? m_rules.maxLength(m_index) : 0;
        if ((limit > 0 && result.size() > limit) ||
            (m_rules.keyRule && !m_rules.keyRule(m_index, c, result))) {
            RefuseWithBeep(m_delegate, m_delegate->KeyRefusal(m_index, c));
            // Returning true swallows the key, so the editor never shows it.
            return true;
        }
        // The editor would insert the event's lowercase text, so the raised letter is inserted
        // here and the original event is dropped.
        if (raise) {
            m_editor->insert(QString(c));
            return true;
        }
        return false;
    }

private:
    const GridDelegate* m_delegate;
    const CellRules& m_rules;
    QPersistentModelIndex m_index;
    QLineEdit* m_editor;
};
} // namespace

void RefuseWithBeep(const GridDelegate* delegate, const QString& reason) {
    QApplication::beep();
    if (delegate) emit delegate->refused(reason);
}

QString GridDelegate::KeyRefusal(const QModelIndex& index, QChar key) const {
    const QString allowed = m_rules.allowed ? m_rules.allowed(index) : QString();
    // The allowed part is formatted only when the rule exists and gives non-empty text; otherwise
    // an empty second argument is passed.
    return LoadText(9357, QString(key), allowed.isEmpty() ? QString() : LoadText(9358, allowed)).trimmed();
}

QString GridDelegate::ValueRefusal(const QModelIndex& index, const QString& text) const {
    const QString allowed = m_rules.allowed ? m_rules.allowed(index) : QString();
    return LoadText(9356, text, allowed.isEmpty() ? QString() : LoadText(9358, allowed)).trimmed();
}

GridDelegate::GridDelegate(CellRules rules, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rules(std::move(rules)) {}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                    const QModelIndex& index) const {
    const QStringList items = m_rules.listItems ? m_rules.listItems(index) : QStringList();
    // The editor kind is chosen per cell, so one grid can mix drop-downs and text cells.
    if (!items.isEmpty()) {
        auto* combo = new QComboBox(parent);
        combo->addItems(items);
        return combo;
    }
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    const int limit = m_rules.maxLength ? m_rules.maxLength(index) : 0;
    // The editor's own limit also bounds pasted text, which never passes through the key filter.
    if (limit > 0) edit->setMaxLength(limit);
    edit->installEventFilter(new KeyFilter(this, m_rules, index, edit));
    if (m_rules.editTextChanged)
        connect(edit, &QLineEdit::textChanged, edit,
                [this](const QString& t) { m_rules.editTextChanged(t); });
    return edit;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // A text missing from the list gives index -1, which leaves nothing selected; setModelData
        // then stores nothing.
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(text);
        if (m_rules.editTextChanged) m_rules.editTextChanged(text);
    }
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    // The commit hooks write other cells; they must not re-enter a commit.
    if (m_committing) return;
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // Nothing selected: nothing is stored and nothing is refused.
        if (combo->currentIndex() < 0) return;
        text = combo->currentText();
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        text = edit->text();
    } else {
        return;
    }
    m_committing = true;
    // Without a commit rule the text is stored as typed.
    const std::optional<QString> stored = m_rules.commit ? m_rules.commit(index, text) : text;
    if (stored) {
        // setData and the committed hook run while m_committing is set, so any setModelData they
        // reach returns at once.
        model->setData(index, *stored, Qt::EditRole);
        if (m_rules.committed) m_rules.committed(index);
        emit accepted();
    } else {
        RefuseWithBeep(this, ValueRefusal(index, text));
    }
    m_committing = false;
}
