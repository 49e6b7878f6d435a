/*
 * Sets up the database that each parameterized fleet test runs against, and builds sample events.
 * TestBackends always lists SQLite and adds PostgreSQL only when KM17_TEST_PG_URL is non-empty.
 * BackendName turns each parameter into the suffix gtest puts on the test name. For SQLite, SetUp
 * points the URL at a new file in the fixture's temporary folder. For PostgreSQL, it connects with
 * the parsed URL and drops and recreates the public schema, so each test starts with an empty
 * database.
 */
#include "fleet_support.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

std::vector<Backend> TestBackends() {
    std::vector<Backend> out{Backend::Sqlite};
    // An unset variable and an empty one both count as no server, so PostgreSQL cases are then not
    // instantiated at all.
    if (!qEnvironmentVariableIsEmpty("KM17_TEST_PG_URL")) out.push_back(Backend::Postgres);
    return out;
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "sqlite" : "postgresql";
}

void FleetDbTest::SetUp() {
    // The SQLite file path below comes from dir_, so a folder that could not be created must stop
    // the test here.
    ASSERT_TRUE(dir_.isValid());
    if (GetParam() == Backend::Sqlite) {
        url_ = QStringLiteral("sqlite:") + dir_.filePath(QStringLiteral("fleet.sqlite"));
        return;
    }
    url_ = qEnvironmentVariable("KM17_TEST_PG_URL");
    QString error;
    const FleetLocation l = FleetParseLocation(url_, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    {
        // The connection lives inside its own block so that db is destroyed before removeDatabase
        // runs. Qt warns and keeps the connection if a QSqlDatabase handle is still alive at that
        // point.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("fleet-test-reset"));
        db.setHostName(l.host);
        if (l.port > 0) db.setPort(l.port);
        db.setUserName(l.user);
        db.setDatabaseName(l.database);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        // Raises the notice threshold so that the CASCADE drop does not print a notice for every
        // object it removes.
        ASSERT_TRUE(q.exec(QStringLiteral("SET client_min_messages TO warning")));
        // Dropping and recreating public removes every table, sequence and view that earlier tests
        // left behind, whatever their names.
        ASSERT_TRUE(q.exec(QStringLiteral("DROP SCHEMA public CASCADE")))
            << q.lastError().text().toStdString();
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE SCHEMA public"))) << q.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fleet-test-reset"));
}

FleetLocation FleetDbTest::Location() const {
    // The error is not collected here: for PostgreSQL, SetUp has already asserted that this same
    // URL parses.
    return FleetParseLocation(url_, nullptr);
}

bool FleetDbTest::ServerCommand(const char* variable) {
    const QString command = qEnvironmentVariable(variable);
    // An empty or unset variable means the script gave no command, so nothing runs and the caller
    // sees false.
    if (command.isEmpty()) return false;
    // Runs through sh -c so the command may use pipes and arguments. The result is true only for
    // exit status 0; a process that cannot start or that crashes gives a negative value and
    // therefore false.
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}) == 0;
}

FleetEvent SampleEvent(const QString& serial, const QDateTime& at, FleetOperation kind) {
    FleetEvent e;
    // Each event gets its own id from NewFleetEventId, so several samples can be stored side by
    // side without clashing on the id.
    e.id = NewFleetEventId();
    e.serialNo = serial;
    e.model = QStringLiteral("KR");
    e.gas = QStringLiteral("CO");
    e.specNo = QStringLiteral("S-1");
    e.kind = kind;
    e.at = at;
    e.program = QStringLiteral("km17ctl");
    e.station = QStringLiteral("ST1");
    e.userId = QStringLiteral("U7");
    return e;
}
