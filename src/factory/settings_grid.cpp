/*
 * Shows one instrument setting per row: caption in column 0, the value in the value column, and a
 * hidden column 2 holding the row's list items joined by '|'. A static RowSpec table, indexed by
 * row minus one, gives each row its property, its drop-down kind or text check, its key limits and
 * the model code it belongs to. Fill reads the working copy into the grid, and Commit checks each
 * edit, raising only a row's force flag. WriteBack later stores changed cells into the working
 * copy; list values are stored as positions in their item list.
 */
#include "factory/settings_grid.h"

#include "factory/factory_texts.h"
#include "factory/grid_cells.h"
#include "factory/grid_delegate.h"
#include "model/instrument.h"
#include "model/validators.h"

#include <QDate>
#include <QHeaderView>
#include <QTableWidget>
#include <array>

namespace {
// Which fixed item list a row's drop-down offers; None marks a text row.
enum class ListKind { None, OffOn, ResetLatch, CalCheck, FailBehavior, OxyAlarm, TwaMode };
// Which commit check a text row uses.
enum class Check { None, Range, SpecNo, Awakening, SensorDate, Password };

struct RowSpec {
    int caption;
    const char* property;
    ListKind list = ListKind::None;
    Check check = Check::None;
    int min = 0;
    int max = 0;
    int maxLength = 0;           // key limit of a text row; 0 for none
    bool digits = false;         // only digits may be typed
    const char* model = nullptr; // filled only for this model code
    bool readOnly = false;
    void (*forceFlag)(clsInstrument&) = nullptr; // raised on every accepted commit
};

// Range rows take digits only with no key length limit; min and max are checked at commit.
RowSpec range(int caption, const char* property, int min, int max,
              void (*forceFlag)(clsInstrument&) = nullptr) {
    return {caption, property, ListKind::None, Check::Range, min, max, 0, true, nullptr, false, forceFlag};
}
// List rows are checked at commit only by exact membership in their items.
RowSpec list(int caption, const char* property, ListKind kind, const char* model = nullptr) {
    return {caption, property, kind, Check::None, 0, 0, 0, false, model};
}

// Row n of the grid is rows()[n - 1].
const std::array<RowSpec, SettingsGrid::SettingRows>& rows() {
    // The entry order must match the grid rows: entry n - 1 describes row n. For example,
    // "CalLimit" accepts 1 to 365 and raises Change_CalLimit on each accepted commit.
    static const std::array<RowSpec, SettingsGrid::SettingRows> table{{
        {fs_text::SpecNo, "SpecNo", ListKind::None, Check::SpecNo, 0, 0, 10, false, nullptr, true},
        list(8004, "AlarmMode", ListKind::ResetLatch),
        list(9101, "AlarmMode2", ListKind::ResetLatch),
        list(8084, "JW", ListKind::OffOn),
        {8085, "JH", ListKind::None, Check::Awakening, 0, 0, 10, true},
        range(8086, "SE", 0, 120),
        list(9104, "ABdata", ListKind::OffOn),
        list(8009, "LogOverWrite", ListKind::OffOn),
        range(fs_text::CalTimeLimit, "CalLimit", 1, 365,
              [](clsInstrument& r) { r.setChange_CalLimit(true); }),
        list(8010, "DispCalLimit", ListKind::OffOn),
        list(8011, "CalCheck", ListKind::CalCheck),
        list(8083, "BumpFunction", ListKind::OffOn),
        range(8080, "BumpLimit", 0, 30, [](clsInstrument& r) { r.setChange_BumpLimit(true); }),
        list(8081, "DispBumpLimit", ListKind::OffOn),
        list(8082, "BumpCheck", ListKind::CalCheck),
        range(8023, "LcdBackLight", 1, 255),
        range(8029, "BumpTime", 5, 90),
        range(8030, "BumpThreshold", 10, 50),
        range(8032, "BumpFailCalTime", 60, 120),
        list(8031, "BumpFailAfter", ListKind::OffOn),
        list(8019, "AutoZero", ListKind::OffOn),
        list(8020, "DemandZero", ListKind::OffOn),
        list(8057, "SpanAllowance", ListKind::OffOn),
        list(8058, "BumpFailBehavior", ListKind::FailBehavior),
        {8059, "SensorDate", ListKind::None, Check::SensorDate},
        list(8062, "PasswordProtect", ListKind::OffOn),
        list(8021, "UseUserPassword", ListKind::OffOn),
        {8024, "UserPassword2", ListKind::None, Check::Password, 0, 0, 4, true},
        list(8044, "Confirmation", ListKind::OffOn),
        list(8022, "AlarmO2", ListKind::OxyAlarm, "KN"),
        list(20013, "AK", ListKind::TwaMode, "KR"),
    }};
    return table;
}

const RowSpec* specOf(int row) {
    // Row 0 and rows above SettingRows have no spec, and every caller treats nullptr as refusal or
    // skip.
    return row >= 1 && row <= SettingsGrid::SettingRows ? &rows()[std::size_t(row - 1)] : nullptr;
}

QStringList listItems(ListKind kind) {
    switch (kind) {
    case ListKind::None:
        return {};
    // An item's position is the stored code: Fill shows items.value(code) and WriteBack stores
    // indexOf(shown), so OffOn code 1 shows "On".
    case ListKind::OffOn:
        return {QStringLiteral("Off"), QStringLiteral("On")};
    case ListKind::ResetLatch:
        return {FsText(fs_text::Reset), FsText(fs_text::Latch)};
    case ListKind::CalCheck:
        return {FsText(fs_text::ConfirmToUse), FsText(fs_text::CantUse), FsText(fs_text::None)};
    case ListKind::FailBehavior:
        return {FsText(fs_text::None), FsText(fs_text::CanNotUse)};
    case ListKind::OxyAlarm:
        return {QStringLiteral("L-H"), QStringLiteral("L-LL"), QStringLiteral("H-HH")};
    case ListKind::TwaMode:
        return {FsText(fs_text::Twa), FsText(fs_text::A1H)};
    }
    return {};
}

const PropertyInfo& propertyOf(const RowSpec& spec) {
    const PropertyInfo* p = clsInstrument::FindProperty(QLatin1String(spec.property));
    // Each property name in the table must exist on clsInstrument; debug builds assert it.
    Q_ASSERT(p);
    return *p;
}

bool isDigits(const QString& text) {
    // An empty text does not count as digits, so blank numbers are refused.
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// YYMMDD in the years 2000 to 2099.
bool isDate6(const QString& text) {
    if (text.size() != 6 || !isDigits(text)) return false;
    // QDate rejects impossible dates such as month 13 or 30 February, and 29 February passes only
    // in leap years.
    return QDate(2000 + text.left(2).toInt(), text.mid(2, 2).toInt(), text.mid(4, 2).toInt()).isValid();
}

bool isTime4(const QString& text) {
    // Hours 00 to 23 and minutes 00 to 59: "2359" passes, "2400" fails.
    return text.size() == 4 && isDigits(text) && text.left(2).toInt() <= 23 && text.mid(2, 2).toInt() <= 59;
}

bool isFilled(const RowSpec& spec, const clsInstrument& work) {
    // A row with a model code applies only when the working copy's ModelTyp equals it; a row
    // without one applies always.
    return !spec.model || work.ModelTyp() == QLatin1String(spec.model);
}
} // namespace

SettingsGrid::SettingsGrid(QTableWidget* grid, clsInstrument& work,
                           std::function<void(const QString&)> editTextChanged, QObject* parent)
    : QObject(parent)
    , m_grid(grid)
    , m_work(work) {
    CellRules rules;
    // Typed letters are raised in every text cell of this grid.
    rules.upperCase = true;
    // Text rows, and rows of another model, get an empty list and so a line editor.
    rules.listItems = [this](const QModelIndex& index) { return ListItems(index.row()); };
    rules.maxLength = [](const QModelIndex& index) {
        const RowSpec* spec = specOf(index.row());
        return spec ? spec->maxLength : 0;
    };
    // Keys in rows without a spec are refused. Digit rows take only 0 to 9 and the spec number row
    // only identity characters; other text rows take any key.
    rules.keyRule = [](const QModelIndex& index, QChar key, const QString&) {
        const RowSpec* spec = specOf(index.row());
        if (!spec) return false;
        if (spec->digits) return key >= u'0' && key <= u'9';
        if (spec->check == Check::SpecNo) return IsIdentityChar(key);
        return true;
    };
    rules.commit = [this](const QModelIndex& index, const QString& text) {
        return Commit(index.row(), text);
    };
    rules.editTextChanged = std::move(editTextChanged);
    m_delegate = new GridDelegate(std::move(rules), this);
    m_grid->setItemDelegate(m_delegate);
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
}

QStringList SettingsGrid::ListItems(int row) const {
    const RowSpec* spec = specOf(row);
    return spec && isFilled(*spec, m_work) ? listItems(spec->list) : QStringList();
}

bool SettingsGrid::IsTextRow(int row) const {
    const RowSpec* spec = specOf(row);
    return spec && spec->list == ListKind::None;
}

void SettingsGrid::Fill() {
    // Clearing drops the items, and with them the flags and colours of an earlier fill.
    m_grid->clear();
    m_grid->setColumnCount(3);
    m_grid->setRowCount(RowCount);
    for (int row = 0; row < RowCount; ++row) {
        SetFixed(m_grid, row, 0, false);
        SetFixed(m_grid, row, 2, false);
        // The value item is created in every row so the later text and flag calls find one.
        CellItem(m_grid, row, ValueColumn);
    }
    SetFixed(m_grid, 0, ValueColumn, false);

    for (int row = 1; row <= SettingRows; ++row) {
        const RowSpec& spec = *specOf(row);
        // A row of another model stays empty, greyed and locked.
        if (!isFilled(spec, m_work)) {
            SetFixed(m_grid, row, ValueColumn, true);
            continue;
        }
        // A list code outside the items gives empty text; for example, code 5 in an OffOn row
        // shows nothing.
        const QVariant value = propertyOf(spec).get(m_work, 0);
        const QStringList items = listItems(spec.list);
        SetCellText(m_grid, row, 0, FsText(spec.caption));
        SetCellText(m_grid, row, 2, items.join(QLatin1Char('|')));
        SetCellText(m_grid, row, ValueColumn,
                    items.isEmpty() ? value.toString() : items.value(value.toInt()));
        // Read-only rows show their value but open no editor.
        if (spec.readOnly) SetFixed(m_grid, row, ValueColumn, true);
    }
    // Spare rows past the settings are locked.
    for (int row = SettingRows + 1; row < RowCount; ++row)
        SetFixed(m_grid, row, ValueColumn, true);

    // The heading row carries no text here, and the list column is only the rows' own data.
    m_grid->setRowHidden(0, true);
    m_grid->setColumnHidden(2, true);
    m_grid->resizeColumnToContents(0);
    m_grid->horizontalHeader()->setStretchLastSection(true);
}

std::optional<QString> SettingsGrid::Commit(int row, const QString& text) {
    const RowSpec* spec = specOf(row);
    // A row without a spec, or blank or whitespace-only text, is refused.
    if (!spec || text.trimmed().isEmpty()) return std::nullopt;

    switch (spec->check) {
    case Check::None:
        // A list value must match one item exactly.
        if (spec->list != ListKind::None && !listItems(spec->list).contains(text)) return std::nullopt;
        return text;
    case Check::Range: {
        // Nine digits at most keep the number within int; longer texts are out of range anyway.
        if (!isDigits(text) || text.size() > 9) return std::nullopt;
        const int value = text.toInt();
        if (value < spec->min || value > spec->max) return std::nullopt;
        // The flag is raised on every accepted commit, even when the value is unchanged. The
        // returned text is normalised, so "007" is shown as "7".
        if (spec->forceFlag) spec->forceFlag(m_work);
        return QString::number(value);
    }
    case Check::SpecNo:
        // At most 10 characters, each of them an identity character.
        if (text.size() > 10) return std::nullopt;
        for (const QChar c : text)
            if (!IsIdentityChar(c) || c.unicode() == 8) return std::nullopt;
        return text;
    case Check::Awakening: {
        // YYMMDDhhmm: "9913011230" has month 13, so it is stored as "0000001230".
        if (text.size() != 10) return std::nullopt;
        const QString time = text.mid(6);
        if (!isTime4(time)) return std::nullopt;
        // An impossible date switches the awakening date off but keeps the time as typed.
        const QString date = isDate6(text.left(6)) ? text.left(6) : QStringLiteral("000000");
        return date + time;
    }
    case Check::SensorDate:
        // Must be a real YYMMDD date.
        if (!isDate6(text)) return std::nullopt;
        return text;
    case Check::Password:
        // Exactly four digits.
        if (text.size() != 4 || !isDigits(text)) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

void SettingsGrid::WriteBack() {
    // Only cells that differ from the stored value are written, so untouched settings keep their
    // stored form.
    for (int row = 1; row <= SettingRows; ++row) {
        const RowSpec& spec = *specOf(row);
        // Rows of another model are skipped, and their stored values stay as they were.
        if (!isFilled(spec, m_work)) continue;
        const PropertyInfo& p = propertyOf(spec);
        const QString shown = CellText(m_grid, row, ValueColumn);
        const QVariant stored = p.get(m_work, 0);
        if (spec.list != ListKind::None) {
            // A stored code the list cannot show leaves an empty cell; keep the code.
            const int position = int(listItems(spec.list).indexOf(shown));
            // An empty or unlisted cell gives -1, so the stored code is kept.
            if (position >= 0 && position != stored.toInt())
                p.set(m_work, 0, QVariant::fromValue(qint16(position)));
        } else if (p.type == PropertyInfo::Type::Text) {
            if (shown != stored.toString()) p.set(m_work, 0, shown);
        } else {
            bool ok = false;
            // A cell that is not a number leaves the stored value unchanged.
            const int value = shown.toInt(&ok);
            if (ok && value != stored.toInt()) p.set(m_work, 0, QVariant::fromValue(qint16(value)));
        }
    }
}
