// The database the tests run against: a SQLite file in a temporary folder, or the PostgreSQL
// server whose URL the test script passes in KM17_TEST_PG_URL, emptied before each test.
#pragma once

#include "fleet/fleet_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

enum class Backend { Sqlite, Postgres };

// The backends to run: SQLite always, PostgreSQL when the script started a server.
std::vector<Backend> TestBackends();
std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

class FleetDbTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    // The URL of the database of this test.
    QString Url() const { return url_; }
    FleetLocation Location() const;
    // Runs a shell command the script gave for stopping or starting the server.
    static bool ServerCommand(const char* variable);

    QTemporaryDir dir_;
    QString url_;
};

FleetEvent SampleEvent(const QString& serial, const QDateTime& at,
                       FleetOperation kind = FleetOperation::Read);

inline void PrintTo(const FleetSettingChange& c, std::ostream* os) {
    *os << c.name.toStdString() << ": " << c.oldValue.toStdString() << " -> " << c.newValue.toStdString();
}

inline void PrintTo(const FleetEvent& e, std::ostream* os) {
    *os << "event " << e.id.toStdString();
}
