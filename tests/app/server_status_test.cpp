/*
 * Tests the health warnings drawn from a registrar's reading, the ServerStatus JSON round trip,
 * and StatusMonitor's logging and status file. registrar() builds registrar 3 as reachable, with a
 * given shift age, fiscal storage expiry and paper state. healthWarnings turns that into the texts
 * each case checks. StatusMonitorTest installs a ManualClock so that advancing it drives the
 * once-a-day repeat of warnings.
 */
#include "app/server_status.h"
#include "app/status_monitor.h"
#include "common/clock.h"
#include "support/server_context_fixture.h"

#include <QFile>
#include <QJsonDocument>

namespace {

RegistrarStatus registrar(std::optional<qint64> shiftAgeSecs, qint64 fnDays,
                          RegistrarReading::Paper paper, const QDateTime& now) {
    RegistrarStatus r;
    r.num = 3;
    // fnDays may be negative, putting the expiry date in the past.
    r.fnExpiry = now.date().addDays(fnDays);
    r.checkedAt = now;
    RegistrarReading d;
    d.reachable = true;
    // The shift counts as open exactly when an age is given; nullopt means closed.
    d.shiftOpen = shiftAgeSecs.has_value();
    d.shiftAgeSecs = shiftAgeSecs;
    d.paper = paper;
    r.reading = d;
    return r;
}

TEST(HealthWarnings, ShiftAgeFiscalStorageAndPaper) {
    using Paper = RegistrarReading::Paper;
    const QDateTime now(QDate(2026, 11, 20), QTime(12, 0));
    struct Case {
        const char* name;
        std::optional<qint64> age;
        qint64 fnDays;
        Paper paper;
        QStringList expected;
    };
    // Thresholds traced: 23 h exactly warns of nothing, 23.5 h gives the first text, and 25 h the
    // over-24 text. With now 20.11.2026, 30 days left is quiet, 29 days warns with 19.12.2026, and
    // -1 reports expiry on 19.11.2026. Only Paper::Out warns; Unknown and WaitingContinue do not.
    const std::vector<Case> cases{
        {"all well", 22 * 3600, 300, Paper::Present, {}},
        {"shift closed, paper unknown", std::nullopt, 30, Paper::Unknown, {}},
        {"exactly 23 hours", 23 * 3600, 30, Paper::Present, {}},
        {"23.5 hours",
         23 * 3600 + 1800,
         300,
         Paper::Present,
         {"Внимание! Касса № 3. Смена открыта более 23 часов (23,5 ч): закройте смену (Z-отчёт), "
          "через 24 часа после открытия чеки не пробиваются."}},
        {"25 hours",
         25 * 3600,
         300,
         Paper::Present,
         {"Внимание! Касса № 3. Смена открыта более 24 часов (25 ч): чеки не пробиваются, "
          "закройте смену (Z-отчёт)."}},
        {"29 days left",
         std::nullopt,
         29,
         Paper::Present,
         {"Внимание! Касса № 3. Срок действия ФН истекает через 29 дн. (19.12.2026): замените "
          "ФН."}},
        {"expired",
         std::nullopt,
         -1,
         Paper::Present,
         {"Внимание! Касса № 3. Срок действия ФН истёк 19.11.2026: замените ФН."}},
        {"paper out",
         std::nullopt,
         300,
         Paper::Out,
         {"Внимание! Касса № 3. Нет бумаги: заправьте чековую ленту."}},
        {"waiting to continue is no paper-out", std::nullopt, 300, Paper::WaitingContinue, {}},
    };
    for (const Case& c : cases) {
        QStringList texts;
        for (const HealthWarning& w :
             healthWarnings(registrar(c.age, c.fnDays, c.paper, now), now)) {
            texts << w.text;
        }
        EXPECT_EQ(texts, c.expected) << c.name;
    }
}

TEST(ServerStatusJson, ReadsBackWhatItWrote) {
    const QDateTime now = QDateTime::currentDateTime();
    ServerStatus s;
    s.running = true;
    s.version = "1.0.0";
    s.dataDir = "/var/lib/tamblo-check";
    s.startedAt = now.addSecs(-3600);
    s.collectedAt = now;
    s.polling = true;
    s.interval = 5;
    s.filesWaiting = {2, 1, 0, 3};
    s.queueDepth = 4;
    s.lastError = "Ошибка формата чека";
    s.lastErrorAt = now.addSecs(-60);
    // Checked 100 s before collectedAt with an age of 23 h + 1700 s; toJson shows 23 h + 1800 s,
    // that is 23.5 hours, as the checks below expect.
    RegistrarStatus r = registrar(23 * 3600 + 1800, 10, RegistrarReading::Paper::Out, now);
    r.checkedAt = now.addSecs(-100);
    r.reading->shiftAgeSecs = 23 * 3600 + 1700; // as it was when asked
    r.reading->receiptsInShift = 12;
    r.reading->mode = 2;
    r.name = "Штрих-М";
    s.registrars.push_back(r);

    const QJsonObject json = s.toJson();
    EXPECT_EQ(json["uptimeSeconds"].toInt(), 3600);
    EXPECT_EQ(json["queueDepth"].toInt(), 4);
    const QJsonObject reg = json["registrars"].toArray()[0].toObject();
    EXPECT_EQ(reg["shiftAgeSeconds"].toInt(), 23 * 3600 + 1800);
    EXPECT_DOUBLE_EQ(reg["shiftAgeHours"].toDouble(), 23.5);
    EXPECT_EQ(reg["fnDaysLeft"].toInt(), 10);
    EXPECT_EQ(reg["paper"].toString(), "out");
    EXPECT_EQ(reg["receiptsInShift"].toInt(), 12);
    // Three warnings: shift over 23 h, fiscal storage with 10 days left, and no paper.
    EXPECT_EQ(json["warnings"].toArray().size(), 3);

    const QJsonObject again = ServerStatus::fromJson(json).toJson();
    // Comparing the serialized documents checks that fromJson restores every field that toJson
    // writes.
    EXPECT_EQ(QJsonDocument(again).toJson(), QJsonDocument(json).toJson());
}

class StatusMonitorTest : public ServerContextTest {
protected:
    void SetUp() override {
        ServerContextTest::SetUp();
        Clock::install(&clock);
    }
    // Removes the manual clock so later tests see the real one.
    void TearDown() override { Clock::install(nullptr); }

    int warnings(const QString& start) const {
        int n = 0;
        for (const QString& line : log.lines()) {
            n += line.startsWith(start) ? 1 : 0;
        }
        return n;
    }

    ManualClock clock{QDateTime::currentDateTime()};
};

TEST_F(StatusMonitorTest, AWarningIsLoggedWhenItFirstHoldsThenOnceADayAndAgainWhenItReturns) {
    StatusMonitor monitor(&log);
    openShift();
    // The shift opened 23.5 h before the manual clock's time, so the over-23-hours warning holds
    // from the first refresh.
    setShtrih("shift-opened-at", clock.now().addSecs(-(23 * 3600 + 1800)).toString(Qt::ISODate));
    const QString shift = QStringLiteral("Внимание! Касса № 1. Смена открыта более");
    const QString paper = QStringLiteral("Внимание! Касса № 1. Нет бумаги");
    std::vector<QString> balloons;
    ctx.notify = [&](const QString& text) { balloons.push_back(text); };

    monitor.refreshRegistrars(ctx, true);
    // A second refresh in a row neither logs nor notifies again.
    monitor.refreshRegistrars(ctx, true);
    EXPECT_EQ(warnings(shift), 1);
    EXPECT_EQ(balloons.size(), 1u);

    clock.advance(12 * 3600);
    monitor.refreshRegistrars(ctx, true);
    EXPECT_EQ(warnings(shift), 1);
    // At 24 h + 1 s after the first warning it is logged again; at 12 h it was not.
    clock.advance(12 * 3600 + 1);
    monitor.refreshRegistrars(ctx, true);
    EXPECT_EQ(warnings(shift), 2);

    setShtrih("paper", "out");
    monitor.refreshRegistrars(ctx, true);
    EXPECT_EQ(warnings(paper), 1);
    setShtrih("paper", "in");
    monitor.refreshRegistrars(ctx, true);
    // Paper went out, came back, and went out again: a warning that stopped holding and then
    // returns is logged at once, without waiting a day.
    setShtrih("paper", "out");
    monitor.refreshRegistrars(ctx, true);
    EXPECT_EQ(warnings(paper), 2);

    // The status file holds what the monitor knows.
    QFile file(statusFilePath(ctx.dataDir));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ServerStatus stored =
        ServerStatus::fromJson(QJsonDocument::fromJson(file.readAll()).object());
    ASSERT_EQ(stored.registrars.size(), 1u);
    ASSERT_TRUE(stored.registrars[0].reading);
    EXPECT_EQ(stored.registrars[0].reading->paper, RegistrarReading::Paper::Out);
}

TEST_F(StatusMonitorTest, TheLastErrorLineIsKept) {
    StatusMonitor monitor(&log);
    log.append("Ошибка формата чека. Товар 1");
    log.append("Чек пробит успешно");
    const ServerStatus status = monitor.collect(ctx, false);
    // The error line is kept even though another line was logged after it, stamped with the
    // clock's time at collect.
    EXPECT_EQ(status.lastError, "Ошибка формата чека. Товар 1");
    EXPECT_EQ(status.lastErrorAt, clock.now());
}

} // namespace
