#pragma once

#include "app/engine.h"
#include "app/http_servers.h"
#include "cloud/cloud_service.h"
#include "common/data_dir.h"
#include "common/monitor_log.h"
#include "db/database.h"
#include "db/settings_record.h"
#include "support/temp_dir.h"
#include "support/test_key_file.h"
#include "ui/message_box.h"
#include "ui/settings_window.h"
#include "ui_test_support.h"

#include <QDir>
#include <QSqlQuery>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>
#include <vector>

// A settings window over a real engine (emulated registrars) on a fresh data folder, reading
// through its own read-only connection as the desktop app gives it one. setup() is a
// read-write connection of the test's own, standing for the engine and the HTTP servers.
class SettingsWindowTest : public ::testing::Test {
protected:
    struct Balloon {
        bool error;
        QString title;
        QString text;
    };

    void SetUp() override {
        useTestKeyFile();
        QString error;
        ASSERT_TRUE(datadir::prepare(dir.path(), &error)) << error.toStdString();
        setupDb = Database::open(dbPath(), dir.path(), "test-setup", &error);
        ASSERT_TRUE(setupDb) << error.toStdString();
        prepare();
        servers = std::make_unique<HttpServers>(dir.path(), &log);
        TickSteps steps;
        steps.probe = [](ServerContext&) { return false; };
        steps.stopServers = [s = servers.get()](ServerContext&) { s->stopAll(); };
        steps.zReport = [this](ServerContext&, int num) { zReports.push_back(num); };
        engine = std::make_unique<Engine>(dir.path(), &log, steps);
        servers->attach(engine.get(), steps);
        engine->start();
        ASSERT_TRUE(processUntil([this] { return engine->isStarted(); }));
        afterStartup();
        readDb = Database::openReadOnly(dbPath(), "test-gui-read", &error);
        ASSERT_TRUE(readDb) << error.toStdString();
        message_box::setAnswerer([this](const message_box::Message& m) {
            questions.push_back(m.text);
            return answer;
        });
        SettingsWindowServices services;
        services.engine = engine.get();
        services.servers = servers.get();
        services.cloud = cloud;
        // The connections of the GUI thread, as the desktop app has them: the windows' and a
        // read-write one (the test's own stands for it).
        services.connections = {readDb.get(), setupDb.get()};
        services.balloon = [this](bool error, const QString& title, const QString& text) {
            balloons.push_back({error, title, text});
        };
        window = std::make_unique<SettingsWindow>(readDb->connection(), services);
    }

    void TearDown() override {
        message_box::setAnswerer({});
        window.reset();
        if (cloud && engine) {
            // The cloud connection closes on the thread that opened it.
            engine->post([c = cloud](ServerContext&) { c->connection.close(); });
        }
        engine.reset();
        servers.reset();
    }

    // Changes to the data folder before the engine starts, and after its start-up (which
    // switches cloud exchange off when the cloud server does not answer its probe).
    virtual void prepare() {}
    virtual void afterStartup() {}

    QString dbPath() const { return QDir(dir.path()).filePath("db.sqlite"); }
    QSqlDatabase setup() const { return setupDb->connection(); }
    SettingsRecord stored() const { return loadSettings(setup()); }

    QVariant scalar(const QString& sql) const {
        QSqlQuery q(setup());
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    void exec(const QString& sql) {
        QSqlQuery q(setup());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }

    // Waits until every engine job posted so far has run and its reply reached the window.
    // A reply that starts a further job (a grid read again, then the engine's reload) is
    // caught by a second round.
    bool settle(int rounds = 2) {
        for (int i = 0; i < rounds; ++i) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            engine->post([done](ServerContext&) { *done = true; });
            if (!processUntil([done] { return done->load(); })) {
                return false;
            }
            QCoreApplication::processEvents();
        }
        return true;
    }

    TempDataDir dir;
    MonitorLog log;
    std::unique_ptr<Database> setupDb;
    std::unique_ptr<Database> readDb;
    std::unique_ptr<HttpServers> servers;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<SettingsWindow> window;
    std::shared_ptr<CloudService> cloud; // set by prepare() for the cloud tabs
    std::vector<Balloon> balloons;
    std::vector<QString> questions;
    std::vector<int> zReports;
    bool answer = false;
};
