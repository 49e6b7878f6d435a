// The hydrocarbon gas table grid: the 30 library gases read-only, and the instrument's two
// selectable entries (row 16) editable under per-column rules, stored into the working copy.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

class clsInstrument;
class GridDelegate;
class QTableWidget;

class GasTableGrid : public QObject {
    Q_OBJECT
public:
    static constexpr int RowCount = 17;
    static constexpr int ColumnCount = 29;
    static constexpr int FieldsPerHalf = 14;
    static constexpr int EditRow = 16;
    // Fields of one half, in column order after the "No" column.
    enum Field { Name, FullScale, Digit, Unit, Volt, Ratio, L1a, L1b, L1c, L1d, L2a, L2b, L2c, L2d };

    static int Column(int half, Field field) { return 1 + half * FieldsPerHalf + field; }

    GasTableGrid(QTableWidget* grid, clsInstrument& work, QObject* parent = nullptr);

    void Fill();
    // The commit check of one cell of row 16: the text to show, or nothing when refused. An
    // accepted value is stored in the working copy's selected entry of that half.
    std::optional<QString> Commit(int column, const QString& text);
    // Paints the first curve whose a, b and c are all zero red, the rest of the curves white.
    void CheckCurves();
    // True while a curve cell of row 16 is red.
    bool HasInvalidCurve() const;

private:
    void afterCommit(int column);

    QTableWidget* m_grid;
    clsInstrument& m_work;
    GridDelegate* m_delegate;
};
