/*
 * Binds a three-column QTableWidget to the factory settings rules of a working instrument record.
 * Row 0 is a hidden heading, and rows 1 to SettingRows map one-to-one onto FactorySettingRules.
 * The value column is edited through a GridDelegate whose callbacks consult the row's rule for key
 * filtering, length, list items, help text and commits. Fill loads the cells from the record,
 * Commit checks each edit, and WriteBack copies the changed cells into the record.
 */
#include "factory/factory_settings_grid.h"

#include "factory/factory_texts.h"
#include "factory/grid_cells.h"
#include "factory/grid_delegate.h"
#include "model/instrument.h"
#include "model/validators.h"
#include "model/value_checks.h"

#include <QHeaderView>
#include <QTableWidget>
#include <array>
#include <utility>

namespace {
using ValueChecks::SettingFormat;
using ValueChecks::SettingRule;

// The calendar limits: every accepted commit raises their change flag, so the limit is written
// even when the value is equal.
bool forcesFlag(const SettingRule& rule) {
    // qstrcmp compares the texts, not the pointers.
    return qstrcmp(rule.property, "CalLimit") == 0 || qstrcmp(rule.property, "BumpLimit") == 0;
}

const SettingRule* ruleOf(int row) {
    const auto& rules = ValueChecks::FactorySettingRules();
    // For example, row 3 gives rules[2]. Row 0 and rows past the rules give null, which every
    // callback treats as having no rule.
    return row >= 1 && row <= int(rules.size()) ? &rules[std::size_t(row - 1)] : nullptr;
}

// The list items as the text table words them; items without a text number stand as they are.
QStringList listItems(const SettingRule& rule) {
    static const std::array<std::pair<const char*, int>, 8> texts{{
        {"Reset", fs_text::Reset},
        {"Latch", fs_text::Latch},
        {"Confirm to use", fs_text::ConfirmToUse},
        {"Can't use", fs_text::CantUse},
        {"None", fs_text::None},
        {"Can Not Use", fs_text::CanNotUse},
        {"TWA", fs_text::Twa},
        {"A-1H", fs_text::A1H},
    }};
    QStringList items = ValueChecks::SettingItems(rule);
    for (QString& item : items)
        for (const auto& [english, number] : texts)
            if (item == QLatin1String(english)) item = FsText(number);
    return items;
}

const PropertyInfo& propertyOf(const SettingRule& rule) {
    const PropertyInfo* p = clsInstrument::FindProperty(QLatin1String(rule.property));
    // Every rule must name an existing property; this is asserted only in debug builds.
    Q_ASSERT(p);
    return *p;
}

// Key limit of a text row; 0 for none.
int maxLength(const SettingRule& rule) {
    switch (rule.format) {
    case SettingFormat::SpecNo:
    case SettingFormat::Awakening:
        return 10;
    case SettingFormat::Password:
        return 4;
    default:
        return 0;
    }
}

bool isFilled(const SettingRule& rule, const clsInstrument& work) {
    // A model-specific row is filled only when the record's model matches; otherwise its value
    // cell stays empty and fixed.
    return !rule.model || work.ModelTyp() == QLatin1String(rule.model);
}
} // namespace

SettingsGrid::SettingsGrid(QTableWidget* grid, clsInstrument& work,
                           std::function<void(const QString&)> editTextChanged, QObject* parent)
    : QObject(parent)
    , m_grid(grid)
    , m_work(work) {
    CellRules rules;
    rules.upperCase = true;
    rules.listItems = [this](const QModelIndex& index) { return ListItems(index.row()); };
    rules.maxLength = [](const QModelIndex& index) {
        const SettingRule* rule = ruleOf(index.row());
        return rule ? maxLength(*rule) : 0;
    };
    // Range, Awakening and Password cells accept only digits, SpecNo cells only identity
    // characters, and other formats any key.
    rules.keyRule = [](const QModelIndex& index, QChar key, const QString&) {
        const SettingRule* rule = ruleOf(index.row());
        if (!rule) return false;
        switch (rule->format) {
        case SettingFormat::Range:
        case SettingFormat::Awakening:
        case SettingFormat::Password:
            return key >= u'0' && key <= u'9';
        case SettingFormat::SpecNo:
            return IsIdentityChar(key);
        default:
            return true;
        }
    };
    rules.commit = [this](const QModelIndex& index, const QString& text) {
        return Commit(index.row(), text);
    };
    rules.allowed = [](const QModelIndex& index) {
        const SettingRule* rule = ruleOf(index.row());
        return rule ? DescribeSetting(*rule) : QString();
    };
    rules.editTextChanged = std::move(editTextChanged);
    // The delegate is parented to this object, since setItemDelegate does not take ownership.
    m_delegate = new GridDelegate(std::move(rules), this);
    m_grid->setItemDelegate(m_delegate);
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
}

QStringList SettingsGrid::ListItems(int row) const {
    const SettingRule* rule = ruleOf(row);
    return rule && isFilled(*rule, m_work) ? listItems(*rule) : QStringList();
}

bool SettingsGrid::IsTextRow(int row) const {
    const SettingRule* rule = ruleOf(row);
    return rule && rule->format != SettingFormat::List;
}

void SettingsGrid::Fill() {
    m_grid->clear();
    m_grid->setColumnCount(3);
    m_grid->setRowCount(RowCount);
    for (int row = 0; row < RowCount; ++row) {
        SetFixed(m_grid, row, 0, false);
        SetFixed(m_grid, row, 2, false);
        CellItem(m_grid, row, ValueColumn);
    }
    SetFixed(m_grid, 0, ValueColumn, false);

    for (int row = 1; row <= SettingRows; ++row) {
        const SettingRule& rule = *ruleOf(row);
        if (!isFilled(rule, m_work)) {
            SetFixed(m_grid, row, ValueColumn, true);
            continue;
        }
        const QVariant value = propertyOf(rule).get(m_work, 0);
        const QStringList items = listItems(rule);
        SetCellText(m_grid, row, 0, FsText(rule.caption));
        SetCellText(m_grid, row, 2, items.join(QLatin1Char('|')));
        SetCellText(m_grid, row, ValueColumn,
                    items.isEmpty() ? value.toString() : items.value(value.toInt()));
        if (rule.readOnly) SetFixed(m_grid, row, ValueColumn, true);
    }
    // Rows past the settings rules stay fixed.
    for (int row = SettingRows + 1; row < RowCount; ++row)
        SetFixed(m_grid, row, ValueColumn, true);

    // The heading row carries no text here, and the list column is only the rows' own data.
    m_grid->setRowHidden(0, true);
    m_grid->setColumnHidden(2, true);
    m_grid->resizeColumnToContents(0);
    m_grid->horizontalHeader()->setStretchLastSection(true);
}

std::optional<QString> SettingsGrid::Commit(int row, const QString& text) {
    const SettingRule* rule = ruleOf(row);
    // Blank text is refused for every row.
    if (!rule || text.trimmed().isEmpty()) return std::nullopt;
    // A list cell holds the item as shown, which may be a translated text.
    if (rule->format == SettingFormat::List)
        return listItems(*rule).contains(text) ? std::optional<QString>(text) : std::nullopt;
    const auto checked = ValueChecks::CheckSettingText(*rule, text);
    // The flag is raised here, on the accepted commit, because WriteBack sets only values that
    // differ from the record.
    if (checked && forcesFlag(*rule)) propertyOf(*rule).setChanged(m_work, 0, true);
    return checked;
}

void SettingsGrid::WriteBack() {
    for (int row = 1; row <= SettingRows; ++row) {
        const SettingRule& rule = *ruleOf(row);
        if (!isFilled(rule, m_work)) continue;
        const PropertyInfo& p = propertyOf(rule);
        const QString shown = CellText(m_grid, row, ValueColumn);
        const QVariant stored = p.get(m_work, 0);
        if (rule.format == SettingFormat::List) {
            // A stored code the list cannot show leaves an empty cell; keep the code.
            const int position = int(listItems(rule).indexOf(shown));
            // For example, if the third item is shown, position 2 is stored unless the code is
            // already 2.
            if (position >= 0 && position != stored.toInt())
                p.set(m_work, 0, QVariant::fromValue(qint16(position)));
        } else if (p.type == PropertyInfo::Type::Text) {
            // Only differing values are set, so unchanged rows keep their change flags as they
            // were.
            if (shown != stored.toString()) p.set(m_work, 0, shown);
        } else {
            bool ok = false;
            const int value = shown.toInt(&ok);
            // A cell that does not parse as a number leaves the stored value unchanged.
            if (ok && value != stored.toInt()) p.set(m_work, 0, QVariant::fromValue(qint16(value)));
        }
    }
}
