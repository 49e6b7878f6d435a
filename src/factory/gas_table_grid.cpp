/*
 * Drives the gas table grid. It has a heading row, library rows that show two LI_ entries each,
 * and, after those, a row for the two LS_ entries; every row is split into two halves of the same
 * fourteen fields. Library cells are marked fixed. Edits of the edit row go through the delegate
 * rules set up in the constructor: Commit checks and reformats the typed text, and afterCommit
 * stores it in the working record. Each stored edit reruns CheckCurves, which marks an all-zero
 * curve red, and HasInvalidCurve lets the dialog refuse OK while a red mark stands.
 */
#include "factory/gas_table_grid.h"

#include "factory/grid_cells.h"
#include "factory/grid_delegate.h"
#include "model/instrument.h"
#include "model/reading.h"
#include "model/validators.h"

#include <QHeaderView>
#include <QLocale>
#include <QRegularExpression>
#include <QTableWidget>
#include <algorithm>
#include <cmath>

namespace {
constexpr int LibraryRows = 15;
constexpr int NameLength = 11;

const char* const FieldNames[GasTableGrid::FieldsPerHalf] = {
    "Name",      "FullScale", "Digit",     "Unit",      "elem_vol",  "Ratio",     "Linear1_a",
    "Linear1_b", "Linear1_c", "Linear1_d", "Linear2_a", "Linear2_b", "Linear2_c", "Linear2_d"};
const char* const Headings[GasTableGrid::FieldsPerHalf] = {"Name",   "FullScale", "Digit", "Unit", "Volt",
                                                           "Ratio",  "a X3",      "b X2",  "c X",  "d",
                                                           "(a X3)", "(b X2)",    "(c X)", "(d)"};
const int WidthsTwips[GasTableGrid::FieldsPerHalf] = {1000, 900,  900,  900,  1000, 900,  1100,
                                                      1100, 1100, 1100, 1100, 1100, 1100, 1100};

using Field = GasTableGrid::Field;

// Column 0 is the number column, columns 1 to 14 form half 0 and 15 to 28 form half 1. For
// example, column 21 is half 1, field 6 (Linear1_a).
int halfOf(int column) {
    return (column - 1) / GasTableGrid::FieldsPerHalf;
}
Field fieldOf(int column) {
    return Field((column - 1) % GasTableGrid::FieldsPerHalf);
}

// A property name is the set prefix plus the field name, so LS_ with Unit gives LS_Unit. A missing
// name trips the assertion.
const PropertyInfo& entryProperty(const char* set, const char* field) {
    const PropertyInfo* p = clsInstrument::FindProperty(QLatin1String(set) + QLatin1String(field));
    Q_ASSERT(p);
    return *p;
}

QString coefficientText(double value) {
    return FormatPattern(value, DecimalPattern(8));
}

// The field as the grid shows it; set is "LI_" or "LS_".
QString fieldText(const clsInstrument& record, const char* set, int entry, Field field) {
    // The entry's Point sets the decimals of both FullScale and Digit, so the two show the same
    // precision.
    const QVariant v = entryProperty(set, FieldNames[field]).get(record, entry);
    const auto point = qint16(entryProperty(set, "Point").get(record, entry).toInt());
    switch (field) {
    case Field::Name:
    case Field::Unit:
        return v.toString();
    case Field::FullScale:
    case Field::Digit:
        return FormatReading(v.toFloat(), point);
    case Field::Volt:
        return QString::number(v.toInt());
    case Field::Ratio:
        return FormatPattern(v.toFloat(), QString());
    default:
        return coefficientText(v.toDouble());
    }
}

// Decimals as typed, whichever decimal separator the user chose.
qint16 typedDecimals(const QString& text) {
    QString t = text.trimmed();
    // Mapping the locale's separator to '.' lets CountDecimals count the decimals of '0,05' and
    // '0.05' alike.
    t.replace(QLocale().decimalPoint(), QStringLiteral("."));
    return CountDecimals(t);
}

// The number at the start of the text ('.' or the locale's separator as the point), 0 when the
// text does not start with one; nothing when that number is out of range.
std::optional<double> leadingNumber(const QString& text) {
    const QString point = QRegularExpression::escape(QLocale().decimalPoint());
    // Matches an optional sign, then digits with an optional fraction or a bare fraction, then an
    // optional exponent. For example, '1.5e-3x' yields '1.5e-3', and text that does not start with
    // a number gives 0.
    const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+((\\.|%1)\\d*)?|(\\.|%1)\\d+)([eE][+-]?\\d+)?").arg(point));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch()) return 0.0;
    return ParseDecimal(m.captured(0));
}

bool acceptedUnit(const QString& unit) {
    static const QStringList units{QStringLiteral("%LEL"), QStringLiteral("vol%"), QStringLiteral("VOL%"),
                                   QStringLiteral("%"),    QStringLiteral("ppm"),  QStringLiteral("ppb")};
    // Surrounding blanks are ignored, so ' ppm' passes. vol% and % are accepted when typed, though
    // the drop-down does not offer them.
    return units.contains(unit.trimmed());
}

// What a field of the edit row accepts, for the user told why a value was refused.
QString allowedText(Field field) {
    switch (field) {
    case Field::Name:
        return QStringLiteral("up to 11 of A-Z, a-z, 0-9, blank, '-', '_', '/', '<', '>', "
                              "and not the name of a library gas");
    case Field::FullScale:
        return QStringLiteral("a number of at most five characters with the step's decimals");
    case Field::Digit:
        return QStringLiteral("a step above 0 of at most five characters");
    case Field::Unit:
        return QStringLiteral("%LEL, VOL%, vol%, %, ppm or ppb");
    case Field::Volt:
        return QStringLiteral("1 to 65535");
    default:
        return QStringLiteral("a number");
    }
}

// The a, b, c cells of the four curves, in the order they are checked.
constexpr int CurveGroups[4] = {7, 11, 21, 25};
constexpr int FirstCurveColumn = 7;
constexpr int LastCurveColumn = 27;
} // namespace

GasTableGrid::GasTableGrid(QTableWidget* grid, clsInstrument& work, QObject* parent)
    : QObject(parent)
    , m_grid(grid)
    , m_work(work) {
    CellRules rules;
    // A drop-down appears only in the Unit cells of the edit row; every other cell is edited as
    // text.
    rules.listItems = [](const QModelIndex& index) {
        if (index.row() != EditRow || index.column() == 0 || fieldOf(index.column()) != Field::Unit)
            return QStringList();
        return QStringLiteral("VOL%|%LEL|ppm|ppb").split(QLatin1Char('|'));
    };
    rules.maxLength = [](const QModelIndex& index) {
        return index.column() > 0 && fieldOf(index.column()) == Field::Name ? NameLength : 0;
    };
    // Only the Name columns filter keys, and there each key must pass IsNameChar; other cells take
    // any key and are checked at commit.
    rules.keyRule = [](const QModelIndex& index, QChar key, const QString&) {
        return index.column() == 0 || fieldOf(index.column()) != Field::Name || IsNameChar(key);
    };
    // Commit decides the text that goes into the cell. afterCommit then reads that reformatted
    // value back from the cell rather than the typed text.
    rules.commit = [this](const QModelIndex& index, const QString& text) {
        return Commit(index.column(), text);
    };
    rules.committed = [this](const QModelIndex& index) { afterCommit(index.column()); };
    rules.allowed = [](const QModelIndex& index) {
        return index.column() > 0 ? allowedText(fieldOf(index.column())) : QString();
    };
    m_delegate = new GridDelegate(std::move(rules), this);
    m_grid->setItemDelegate(m_delegate);
    m_grid->verticalHeader()->hide();
}

void GasTableGrid::Fill() {
    m_grid->clear();
    m_grid->setColumnCount(ColumnCount);
    m_grid->setRowCount(RowCount);

    SetCellText(m_grid, 0, 0, QStringLiteral("No"));
    for (int half = 0; half < 2; ++half)
        for (int f = 0; f < FieldsPerHalf; ++f)
            SetCellText(m_grid, 0, Column(half, Field(f)), QLatin1String(Headings[f]));
    for (int column = 0; column < ColumnCount; ++column) {
        SetFixed(m_grid, 0, column, false);
        CellItem(m_grid, 0, column)->setTextAlignment(Qt::AlignCenter);
    }

    for (int row = 1; row < RowCount; ++row) {
        // Library row r shows entry r in half 0 and entry r + 15 in half 1; for example, row 3
        // shows entries 3 and 18. Later rows show LS_ entries 0 and 1 and are labelled 201.
        const bool library = row <= LibraryRows;
        SetCellText(m_grid, row, 0, library ? QString::number(row) : QStringLiteral("201"));
        SetFixed(m_grid, row, 0, false);
        for (int half = 0; half < 2; ++half) {
            const int entry = library ? row + half * LibraryRows : half;
            for (int f = 0; f < FieldsPerHalf; ++f) {
                const int column = Column(half, Field(f));
                SetCellText(m_grid, row, column, fieldText(m_work, library ? "LI_" : "LS_", entry, Field(f)));
                if (f != Field::Name) CellItem(m_grid, row, column)->setTextAlignment(Qt::AlignCenter);
                if (library) SetFixed(m_grid, row, column, true);
            }
        }
    }

    // The heading row stays in the tree of cells for readers of the grid, but is shown as the
    // header so it stays in view while the rows scroll.
    QStringList headings;
    for (int column = 0; column < ColumnCount; ++column)
        headings.append(CellText(m_grid, 0, column));
    m_grid->setHorizontalHeaderLabels(headings);
    m_grid->horizontalHeader()->show();
    m_grid->setRowHidden(0, true);
    m_grid->setColumnWidth(0, NumberColumnWidth(m_grid, 400));
    // The widths are minimums: a larger font must not cut the numbers.
    for (int half = 0; half < 2; ++half) {
        for (int f = 0; f < FieldsPerHalf; ++f) {
            const int column = Column(half, Field(f));
            m_grid->resizeColumnToContents(column);
            m_grid->setColumnWidth(
                column, std::max(TwipsToPixels(m_grid, WidthsTwips[f]), m_grid->columnWidth(column)));
        }
    }
}

std::optional<QString> GasTableGrid::Commit(int column, const QString& text) {
    // Column 0 and columns past the grid are refused.
    if (column < 1 || column >= ColumnCount) return std::nullopt;
    const int half = halfOf(column);
    switch (fieldOf(column)) {
    case Field::Name: {
        // Length is checked on the untrimmed text, which is also what gets stored. The duplicate
        // test, however, compares trimmed text against every library name in the same column, so a
        // padded copy of a library name is still refused.
        if (text.size() > NameLength || !IsNameText(text)) return std::nullopt;
        const QString trimmed = text.trimmed();
        for (int row = 1; row <= LibraryRows; ++row)
            if (CellText(m_grid, row, column).trimmed() == trimmed) return std::nullopt;
        return text;
    }
    case Field::FullScale: {
        const auto value = ParseDecimal(text);
        if (!value) return std::nullopt;
        // The full scale takes the decimals typed in the Digit cell of the same half on the edit
        // row. Committing Digit later does not reformat it.
        const QString shown =
            FormatField5(float(*value), typedDecimals(CellText(m_grid, EditRow, Column(half, Field::Digit))));
        if (!ParseDecimal(shown)) return std::nullopt; // negative, or too wide for five characters
        return shown;
    }
    case Field::Digit: {
        const auto value = ParseDecimal(text);
        if (!value) return std::nullopt;
        // The step keeps its own typed decimals, and afterCommit turns the shown decimals into the
        // entry's Point.
        const QString shown = FormatField5(float(*value), typedDecimals(text));
        const auto step = ParseDecimal(shown);
        if (!step || *step <= 0.0) return std::nullopt; // also a step too fine for the shown decimals
        return shown;
    }
    case Field::Unit:
        if (!acceptedUnit(text)) return std::nullopt;
        return text;
    case Field::Volt: {
        const auto value = ParseDecimal(text);
        if (!value) return std::nullopt;
        // The value is rounded before the range test, so '0.6' becomes 1 and is accepted, while
        // '0.4' rounds to 0 and is refused.
        const double volt = std::round(*value);
        if (volt < 1.0 || volt > 65535.0) return std::nullopt;
        return QString::number(qint32(volt));
    }
    case Field::Ratio: {
        const auto value = ParseDecimal(text);
        if (!value) return std::nullopt;
        // The ratio is kept as a whole number; '2.5' rounds away from zero to 3.
        return FormatPattern(float(std::round(*value)), QString());
    }
    default: {
        // Coefficients take only the number at the start of the text, so '1.2abc' is stored as 1.2
        // and 'abc' as 0.
        const auto value = leadingNumber(text);
        if (!value) return std::nullopt;
        return coefficientText(*value);
    }
    }
}

void GasTableGrid::afterCommit(int column) {
    const int half = halfOf(column);
    const Field field = fieldOf(column);
    const QString shown = CellText(m_grid, EditRow, column);
    const PropertyInfo& p = entryProperty("LS_", FieldNames[field]);
    switch (field) {
    // The two halves of the edit row share one name. A name typed in either half is copied to the
    // other Name cell and to both LS_ entries.
    case Field::Name: {
        const int other = 1 - half;
        SetCellText(m_grid, EditRow, Column(other, Field::Name), shown);
        p.set(m_work, half, shown);
        p.set(m_work, other, shown);
        break;
    }
    case Field::Unit:
        p.set(m_work, half, shown.trimmed());
        break;
    case Field::Volt:
        p.set(m_work, half, QVariant::fromValue(qint32(shown.toInt())));
        break;
    case Field::Digit:
        // The decimals of the step are the entry's decimals.
        entryProperty("LS_", "Point").set(m_work, half, QVariant::fromValue(CountDecimals(shown.trimmed())));
        p.set(m_work, half, QVariant::fromValue(float(ParseDecimal(shown).value_or(0.0))));
        break;
    case Field::FullScale:
    case Field::Ratio:
        p.set(m_work, half, QVariant::fromValue(float(ParseDecimal(shown).value_or(0.0))));
        break;
    default:
        p.set(m_work, half, QVariant::fromValue(ParseDecimal(shown).value_or(0.0)));
        break;
    }
    // Runs after every stored edit, so the red marks follow the cells as they now stand.
    CheckCurves();
}

void GasTableGrid::CheckCurves() {
    // Columns 7 to 27 of the edit row are all reset to valid first, so a curve repaired by the
    // last edit loses its red mark.
    for (int column = FirstCurveColumn; column <= LastCurveColumn; ++column)
        SetCellColour(m_grid, EditRow, column, ValidColour);
    // Groups are checked in this order: Linear1, then Linear2 of half 0, then the same of half 1.
    // Unreadable text counts as zero, and the d cell is not tested. Only the first group whose a,
    // b and c are all zero is marked. For example, if half 0 Linear1 is all zero, columns 7 to 9
    // turn red and no later group is examined.
    for (const int first : CurveGroups) {
        bool allZero = true;
        for (int column = first; column < first + 3; ++column)
            allZero = allZero && ParseDecimal(CellText(m_grid, EditRow, column)).value_or(0.0) == 0.0;
        if (allZero) {
            for (int column = first; column < first + 3; ++column)
                SetCellColour(m_grid, EditRow, column, InvalidColour);
            return;
        }
    }
}

// Reads the colours left by the last CheckCurves run, so it reflects the state after the latest
// committed edit.
bool GasTableGrid::HasInvalidCurve() const {
    for (int column = FirstCurveColumn; column <= LastCurveColumn; ++column)
        if (IsRedCell(m_grid, EditRow, column)) return true;
    return false;
}
