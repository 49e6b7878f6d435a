// The station list grid: 256 names, typed under the name rules, painted red while a name cannot
// be stored, and kept in the dialog's working copy as they are edited or imported.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class clsInstrument;
class GridDelegate;
class QTableWidget;

class StationGrid : public QObject {
    Q_OBJECT
public:
    static constexpr int NameColumn = 1;

    StationGrid(QTableWidget* grid, clsInstrument& work, std::function<void(const QString&)> editTextChanged,
                QObject* parent = nullptr);

    void Fill();
    QStringList Names() const;
    bool HasInvalid() const;
    // Puts the names into rows 0 onward (the rest keep theirs), flags them changed in the working
    // copy and re-checks every row.
    void Import(const QStringList& names);

private:
    void paintValidity(int row);

    QTableWidget* m_grid;
    clsInstrument& m_work;
    GridDelegate* m_delegate;
};
