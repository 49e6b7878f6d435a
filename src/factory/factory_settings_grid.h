// The factory settings grid: 31 instrument settings, one per row, each edited under the rules of
// its row descriptor and written back into the dialog's working copy only where it differs.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class clsInstrument;
class GridDelegate;
class QTableWidget;

class SettingsGrid : public QObject {
    Q_OBJECT
public:
    static constexpr int RowCount = 34;
    static constexpr int SettingRows = 31;
    static constexpr int ValueColumn = 1;

    SettingsGrid(QTableWidget* grid, clsInstrument& work, std::function<void(const QString&)> editTextChanged,
                 QObject* parent = nullptr);

    // Rebuilds the grid from the working copy.
    void Fill();
    // Stores every row whose shown value differs from the working copy.
    void WriteBack();

    // A row holding a typed value rather than a drop-down item.
    bool IsTextRow(int row) const;
    // The drop-down items of a list row; empty for other rows.
    QStringList ListItems(int row) const;

    // The commit check of one row: the text to store, or nothing when refused.
    std::optional<QString> Commit(int row, const QString& text);

private:
    QTableWidget* m_grid;
    clsInstrument& m_work;
    GridDelegate* m_delegate;
};
