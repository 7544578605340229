#pragma once

#include "common/data_dir.h"
#include "common/monitor_log.h"
#include "db/database.h"
#include "db/pos_record.h"
#include "db/settings_record.h"
#include "fiscal/driver_factory.h"
#include "fiscal/emulator/atol_admin.h"
#include "fiscal/emulator/shtrih_admin.h"
#include "fiscal/server_context.h"
#include "support/temp_dir.h"
#include "support/test_key_file.h"

#include <QDir>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

// A work context as the engine builds it, on the test's own thread: a fresh data folder with
// the default database, the emulated drivers and a monitor log the test can read.
class ServerContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTestKeyFile();
        QString error;
        ASSERT_TRUE(datadir::prepare(dir.path(), &error)) << error.toStdString();
        ctx.dataDir = dir.path();
        ctx.log = &log;
        ctx.db = Database::open(dir.filePath("db.sqlite"), dir.path(), "ctx", &error);
        ASSERT_TRUE(ctx.db) << error.toStdString();
        ctx.shtrih = createShtrihDriver(ctx, &error);
        ctx.atol = createAtolDriver(registrarsDir(), &error);
        ASSERT_TRUE(ctx.shtrih && ctx.atol) << error.toStdString();
    }

    QString registrarsDir() const { return dir.filePath("registrars"); }
    QString inDir() const { return dir.filePath("in"); }
    QString path(const QString& name) const { return dir.filePath(name); }

    void setShtrih(const QString& key, const QString& value, int ld = 1) {
        QString error;
        ASSERT_TRUE(shtrih_emu::setState(registrarsDir(), ld, key, value, &error))
            << key.toStdString() << ": " << error.toStdString();
    }
    QJsonObject shtrihStatus(int ld = 1) const {
        return shtrih_emu::status(registrarsDir(), ld).value_or(QJsonObject());
    }

    // A registrar the test adds is the emulator, as every registrar of these tests is.
    void updatePos(const std::function<void(PosRecord&)>& change, int num = 1) {
        std::optional<PosRecord> found = findPos(ctx.sql(), num);
        PosRecord pos = found.value_or(PosRecord{});
        if (!found) {
            pos.emulated = true;
        }
        pos.num = num;
        change(pos);
        ASSERT_TRUE(savePos(ctx.sql(), pos));
    }
    void updateSettings(const std::function<void(SettingsRecord&)>& change) {
        SettingsRecord s = ctx.settings();
        change(s);
        ASSERT_TRUE(saveSettings(ctx.sql(), s));
    }

    // Registrar 2 is an emulated ATOL device "Атол" on the loopback address, and the cashiers
    // are Петров П.П. (password 3) and Иванова А.А. (password 5, with her INN).
    void addAtolRegistrar() {
        QString error;
        ASSERT_TRUE(atol_emu::addDevice(registrarsDir(), "127.0.0.1", 5555, &error))
            << error.toStdString();
        updatePos(
            [](PosRecord& p) {
                p.NaimLogical = "Атол";
                p.type_pos = 2;
                p.type_connect = 3;
                p.IPADDRESS = "127.0.0.1";
                p.IPPORT = 5555;
                p.width_check = 42;
            },
            2);
        QSqlQuery(ctx.sql()).exec(
            R"(INSERT INTO "cashiers" ("nn", "FIO", "password", "inn", "noSync") VALUES
                   (1, 'Петров П.П.', 3, 0, 0), (2, 'Иванова А.А.', 5, 770000000001, 0))");
    }
    QJsonObject atol() const {
        return atol_emu::status(registrarsDir(), "127.0.0.1", 5555).value_or(QJsonObject());
    }
    void setAtol(const QString& key, const QString& value = {}) {
        QString error;
        ASSERT_TRUE(atol_emu::setState(registrarsDir(), "127.0.0.1", 5555, key, value, &error))
            << error.toStdString();
    }
    QString atolTape() const { return atol_emu::tapeText(registrarsDir(), "127.0.0.1", 5555); }
    // Receipts in the ATOL device's fiscal storage.
    int atolReceipts() const {
        int count = 0;
        for (const QJsonValue& d : atol()["fiscalDocuments"].toArray()) {
            count += d.toObject()["kind"].toInt() == 3 ? 1 : 0;
        }
        return count;
    }

    // Opens the default registrar's shift through the driver, as the server's start-up does.
    void openShift() {
        auto& p = ctx.shtrih->props();
        p.comNumber = 1;
        ASSERT_EQ(ctx.shtrih->Connect(), 0);
        p.password = 30;
        ASSERT_EQ(ctx.shtrih->OpenSession(), 0);
        ctx.shtrih->Disconnect();
    }

    QVariant scalar(const QString& sql) const {
        QSqlQuery q(ctx.sql());
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }

    bool logHas(const QString& line) const { return log.contains(line); }
    int logCount(const QString& line) const { return log.lines().count(line); }

    TempDataDir dir;
    MonitorLog log;
    ServerContext ctx;
};
