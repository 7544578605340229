/*
 * Runs admin commands in-process through runAdminCommand against a temporary data folder prepared
 * in SetUp. Each test feeds a table of command lines to runTable and then reads the database on a
 * connection of its own through withDb to see what was stored. Rows of one table run in order on
 * the same folder, so each row sees the effects of the rows before it. Texts are matched as
 * fragments; JSON output is parsed and checked field by field.
 */
#include "app/admin_cli.h"
#include "common/cp1251.h"
#include "common/data_dir.h"
#include "db/cashier_guard.h"
#include "db/database.h"
#include "db/pos_record.h"
#include "db/receipt_tables.h"
#include "db/settings_record.h"
#include "support/temp_dir.h"
#include "support/test_key_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// One row of a command table: the arguments after --data-dir, the exit code and a piece of
// what the command says (stdout for 0, stderr otherwise); empty: not checked.
struct CommandCase {
    // Passed after --data-dir, and joined with spaces to name the row in failure messages.
    QStringList args;
    int exitCode;
    // Matched with contains, so a fragment is enough; an empty string is found in any text.
    QString says;
};

class AdminCli : public ::testing::Test {
protected:
    // Every command is pointed at this test's folder and never at a default one.
    AdminResult run(const QStringList& args) const {
        return runAdminCommand(QStringList{"--data-dir", dir.path()} + args);
    }

    void runTable(const std::vector<CommandCase>& cases) const {
        for (const CommandCase& c : cases) {
            const AdminResult r = run(c.args);
            const std::string name = c.args.join(' ').toStdString();
            EXPECT_EQ(r.exitCode, c.exitCode)
                << name << "\nout: " << r.out.toStdString() << "\nerr: " << r.err.toStdString();
            // The expected code, not the actual one, picks the stream that is searched.
            const QString& said = c.exitCode == kAdminDone ? r.out : r.err;
            EXPECT_TRUE(said.contains(c.says)) << name << " says:\n" << said.toStdString();
            // A success must print something on stdout, and a refusal or a usage error must print
            // nothing there.
            if (c.exitCode == kAdminDone) {
                EXPECT_FALSE(r.out.isEmpty()) << name;
            } else {
                EXPECT_TRUE(r.out.isEmpty()) << name << ": " << r.out.toStdString();
            }
        }
    }

    // The folder's database on a connection of the test's own.
    template <class F> auto withDb(F f) const {
        QString error;
        // A new Database on each call; the helper returns whatever f returns, which lets tests
        // pull records out.
        auto db = Database::open(dir.filePath("db.sqlite"), dir.path(), "check", &error);
        EXPECT_TRUE(db) << error.toStdString();
        return f(db->connection());
    }

    SettingsRecord settings() const {
        return withDb([](const QSqlDatabase& db) { return loadSettings(db); });
    }

    // A data folder as --init leaves it.
    void SetUp() override {
        useTestKeyFile();
        QString error;
        ASSERT_TRUE(datadir::prepare(dir.path(), &error)) << error.toStdString();
        // Opens the database once before any command runs; the lambda's result is unused.
        withDb([](const QSqlDatabase&) { return 0; });
    }

    TempDataDir dir;
};

// Each refusal names the field and the rule it broke; the last rows are usage errors, which exit
// with kAdminUsage rather than kAdminRefused.
TEST_F(AdminCli, SettingsAreValidatedAndStoredAllOrNothing) {
    const QString folder = dir.filePath("exchange/in");
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // Rows build on each other: Interval goes 5 -> 2 -> 0, and the lower-case "interval" is
    // accepted and reported as Interval. 2147483 is the upper bound, so 2147484 is refused;
    // webPort 8088 is refused because webPosPort already holds 8088. The row with Interval 9 and
    // webPosPort 0 is refused whole, so Interval stays 0. The password goes from empty to a masked
    // value.
    runTable({
        {{"settings", "set", "Interval", "2"}, kAdminDone, "Interval: 5 -> 2\n"},
        {{"settings", "set", "interval", "0"}, kAdminDone, "Interval: 2 -> 0\n"},
        {{"settings", "set", "Interval", "-1"},
         kAdminRefused,
         "Interval: нужно целое число секунд от 0 до 2147483, а не \"-1\""},
        {{"settings", "set", "Interval", "2147484"}, kAdminRefused, "Interval: нужно целое"},
        {{"settings", "set", "webPort", "70000"},
         kAdminRefused,
         "webPort: нужен номер порта от 1 до 65535, а не \"70000\""},
        {{"settings", "set", "webPort", "8088"},
         kAdminRefused,
         "webPort, webPosPort: у веб-сервера и сервера мобильных касс должны быть разные порты"},
        {{"settings", "set", "webActiv", "да"}, kAdminDone, "webActiv: 0 -> 1\n"},
        {{"settings", "set", "webActiv", "maybe"},
         kAdminRefused,
         "webActiv: нужно 1 или 0 (да или нет), а не \"maybe\""},
        {{"settings", "set", "CatIN", folder}, kAdminDone, folder + "/\n"},
        {{"settings", "set", "CatOut", dir.filePath("plain")},
         kAdminRefused,
         "CatOut: " + dir.filePath("plain") + " - не папка"},
        {{"settings", "set", "CatZ", ""}, kAdminRefused, "CatZ: папка не указана"},
        {{"settings", "set", "Naim_Prof", QString(21, u'я')},
         kAdminRefused,
         "Naim_Prof: не длиннее 20 символов"},
        {{"settings", "set", "themes", "3"}, kAdminRefused, "themes: нужно 0 (системная)"},
        {{"settings", "set", "Bogus", "1"}, kAdminRefused, "нет поля настроек Bogus"},
        {{"settings", "set", "nn", "7"}, kAdminRefused, "нет поля настроек nn"},
        // One bad value keeps the good ones out too.
        {{"settings", "set", "Interval", "9", "webPosPort", "0"},
         kAdminRefused,
         "Настройки не изменены."},
        {{"settings", "set", "password_cloud", "s3cret"},
         kAdminDone,
         "password_cloud:  -> ********\n"},
        {{"settings", "set", "Interval"}, kAdminUsage, "settings set ждёт пары KEY VALUE"},
        {{"settings", "set", "Interval", "1", "--bogus"},
         kAdminUsage,
         "команда settings set не принимает параметр --bogus"},
        {{"settings"}, kAdminUsage, "нужна команда: settings show|set"},
    });
    // The stored record shows the outcome of the table: Interval 0 from the second row, and
    // webPort still 8087 because both of its changes were refused.
    const SettingsRecord s = settings();
    EXPECT_EQ(s.Interval, 0);
    EXPECT_TRUE(s.webActiv);
    // CatIN is stored with a trailing slash and the platform's separators, and set created the
    // folder itself.
    EXPECT_EQ(s.CatIN, QDir::toNativeSeparators(folder + "/"));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(s.webPort, 8087);
    EXPECT_EQ(s.webPosPort, 8088);
    EXPECT_EQ(s.password_cloud, "s3cret");

    // The plain listing masks the password as well, and the real value appears nowhere in it.
    const AdminResult show = run({"settings", "show"});
    EXPECT_TRUE(show.out.contains("password_cloud  ********")) << show.out.toStdString();
    EXPECT_FALSE(show.out.contains("s3cret"));
    const QJsonObject json =
        QJsonDocument::fromJson(run({"settings", "show", "--json"}).out.toUtf8()).object();
    // One member per settings field, 19 in all, the password masked here too.
    EXPECT_EQ(json.size(), 19);
    EXPECT_EQ(json["Interval"].toInt(), 0);
    EXPECT_EQ(json["webActiv"].toBool(), true);
    EXPECT_EQ(json["password_cloud"].toString(), "********");
}

TEST_F(AdminCli, RegistrarsFollowTheDeviceListsRules) {
    // Without --tty, port COM N is shown with /dev/ttyS(N-1), as COM2 (/dev/ttyS1) and later COM4
    // (/dev/ttyS3) show; the emulated COM4 shows no device until --device is set. Registrar 3 is
    // added and then removed, the refused adds leave nothing behind, and a --tty value must be an
    // absolute path.
    runTable({
        {{"registrar", "add", "2", "--com-port", "2"},
         kAdminDone,
         "Касса № 2 добавлена: Штрих-М (ШТРИХ-М, COM / VCOM COM2 (/dev/ttyS1), 115200; "
         "устройство)\n"},
        {{"registrar", "add", "2"}, kAdminRefused, "касса № 2 уже есть в списке"},
        {{"registrar", "add", "3", "--make", "atol", "--ip", "10.0.0.5"},
         kAdminDone,
         "Касса № 3 добавлена: Атол (АТОЛ, TCP/IP 10.0.0.5:5555; эмулятор, чек не фискальный)\n"},
        {{"registrar", "add", "4", "--make", "atol", "--ip", "10.0.0.6", "--device"},
         kAdminRefused,
         "кассы Атол пока только эмулируются"},
        {{"registrar", "add", "4", "--make", "atol"},
         kAdminRefused,
         "для подключения TCP/IP нужен адрес (--ip)"},
        {{"registrar", "add", "5", "--com-port", "10"}, kAdminRefused, "COM-порт: от 1 до 9"},
        {{"registrar", "add", "5", "--baud-index", "10"}, kAdminRefused, "индекс скорости"},
        {{"registrar", "add", "6", "--connection", "tcp", "--ip", "300.1.1.1"},
         kAdminRefused,
         "адрес TCP/IP - четыре числа от 0 до 255 через точку, а не \"300.1.1.1\""},
        {{"registrar", "add", "8", "--make", "ibm"},
         kAdminRefused,
         "--make: shtrih или atol, а не \"ibm\""},
        {{"registrar", "add", "8", "--width", "wide"},
         kAdminRefused,
         "--width: нужно целое число, а не \"wide\""},
        {{"registrar", "add", "0"}, kAdminUsage, "registrar add ждёт номер кассы"},
        {{"registrar", "add", "x"}, kAdminUsage, "registrar add ждёт номер кассы"},
        {{"registrar", "add", "9", "--fio", "x"},
         kAdminUsage,
         "команда registrar add не принимает параметр --fio"},
        {{"registrar", "set", "2", "--width", "48", "--no-check", "--name", "Касса 2"},
         kAdminDone,
         "Касса № 2 изменена: Касса 2 (ШТРИХ-М, COM / VCOM COM2 (/dev/ttyS1), 115200; "
         "устройство)\n"},
        {{"registrar", "add", "10", "--ip", "10.0.0.9"},
         kAdminDone,
         "Касса № 10 добавлена: Штрих-М (ШТРИХ-М, TCP/IP 10.0.0.9:7778; устройство)\n"},
        {{"registrar", "add", "11", "--com-port", "3", "--tty", "/dev/ttyUSB0", "--trace", "on"},
         kAdminDone,
         "(ШТРИХ-М, COM / VCOM COM3 (/dev/ttyUSB0), 115200; устройство)"},
        {{"registrar", "add", "12", "--emulated", "--com-port", "4"},
         kAdminDone,
         "(ШТРИХ-М, COM / VCOM COM4, 115200; эмулятор, чек не фискальный)"},
        {{"registrar", "add", "13", "--tty", "ttyUSB0"},
         kAdminRefused,
         "файл устройства порта - полный путь (/dev/ttyUSB0), а не \"ttyUSB0\""},
        {{"registrar", "add", "13", "--trace", "yes"}, kAdminRefused, "--trace: on или off"},
        {{"registrar", "add", "13", "--emulated", "--device"},
         kAdminRefused,
         "--emulated и --device вместе"},
        {{"registrar", "set", "12", "--device", "--trace", "on"},
         kAdminDone,
         "COM / VCOM COM4 (/dev/ttyS3), 115200; устройство)"},
        {{"registrar", "set", "9", "--width", "1"}, kAdminRefused, "кассы № 9 нет в списке"},
        {{"registrar", "set", "2"}, kAdminUsage, "registrar set: укажите, что изменить"},
        {{"registrar", "remove", "3"}, kAdminDone, "Касса № 3 удалена из списка.\n"},
        {{"registrar", "remove", "3"}, kAdminRefused, "кассы № 3 нет в списке"},
        {{"registrar", "move"}, kAdminUsage, "неизвестная команда registrar move"},
    });
    // The emulator over a connection that its connection step cannot open is stored, with a
    // warning.
    const AdminResult tcp =
        run({"registrar", "add", "7", "--emulated", "--connection", "tcp", "--ip", "10.0.0.7"});
    // The warning goes to stderr while the exit code still reports success, and registrar 7 turns
    // up in the list below.
    EXPECT_EQ(tcp.exitCode, kAdminDone);
    EXPECT_TRUE(tcp.err.startsWith("Внимание: эмулятор Штрих-М сервер открывает только через "
                                   "COM / VCOM"))
        << tcp.err.toStdString();

    // findPos is dereferenced, so registrar 2 must exist; its record holds both the add's values
    // and the later set's width 48, no-check flag and name.
    const PosRecord two = withDb([](const QSqlDatabase& db) { return *findPos(db, 2); });
    EXPECT_EQ(two.type_pos, 1);
    EXPECT_EQ(two.type_connect, 1);
    EXPECT_EQ(two.COM_port, 2);
    EXPECT_EQ(two.COM_BAUDRATE, 6);
    EXPECT_EQ(two.width_check, 48);
    EXPECT_TRUE(two.noCheck);
    EXPECT_EQ(two.NaimLogical, "Касса 2");

    const QJsonArray list =
        QJsonDocument::fromJson(run({"registrar", "list", "--json"}).out.toUtf8()).array();
    QList<int> nums;
    for (const QJsonValue& v : list) {
        nums << v.toObject()["num"].toInt();
    }
    // 1 comes from the prepared folder, 2, 7, 10, 11 and 12 were added, 3 was removed, and each
    // refused add left nothing.
    EXPECT_EQ(nums, (QList<int>{1, 2, 7, 10, 11, 12}));
    const QString table = run({"registrar", "list"}).out;
    EXPECT_TRUE(table.contains("COM2 (/dev/ttyS1), 115200")) << table.toStdString();
    EXPECT_TRUE(table.contains("эмулятор, чек не фискальный")) << "registrar 1";
    // Index 4 is registrar 11, added with --tty and --trace on and not emulated.
    const QJsonObject eleven = list[4].toObject();
    EXPECT_FALSE(eleven["emulated"].toBool());
    EXPECT_EQ(eleven["devicePath"].toString(), "/dev/ttyUSB0");
    EXPECT_TRUE(eleven["trace"].toBool());
    // Registrar 1, which the table also shows as emulated.
    EXPECT_TRUE(list[0].toObject()["emulated"].toBool());
}

TEST_F(AdminCli, CashiersKeepTheGuardsRefusals) {
    // Cashiers 29 and 31 go in through insertCashier directly, so the command's refusals can be
    // tried on rows it would not create.
    withDb([](const QSqlDatabase& db) {
        EXPECT_TRUE(insertCashier(db, {1, "Иванов", 1, 0, false}));
        EXPECT_TRUE(insertCashier(db, {29, "АДМИНИСТРАТОР", 29, 0, false}));
        EXPECT_TRUE(insertCashier(db, {31, "Лишний", 31, 0, false}));
        return 0;
    });
    // 29 is refused as a service record, 31 and 32 as beyond 30 entries; an unknown number needs
    // both --fio and --password to be added; password 2 is refused once cashier 2 holds it, and 30
    // as the register's service password.
    runTable({
        {{"cashier", "set", "1", "--fio", "Петров", "--inn", "7701234567"},
         kAdminDone,
         "Кассир № 1 изменён: Петров. Требуется синхронизировать с кассами.\n"},
        {{"cashier", "set", "29", "--fio", "X"},
         kAdminRefused,
         "Это служебные записи.Редактировать нельзя"},
        {{"cashier", "set", "31", "--fio", "X"},
         kAdminRefused,
         "Драйвер ФР поддерживает только 30 записей"},
        {{"cashier", "set", "2", "--fio", "Сидоров", "--password", "2"},
         kAdminDone,
         "Кассир № 2 добавлен: Сидоров."},
        {{"cashier", "set", "3", "--fio", "Без пароля"},
         kAdminRefused,
         "кассира № 3 нет в списке: чтобы добавить, укажите --fio и --password"},
        {{"cashier", "set", "32", "--fio", "A", "--password", "40"},
         kAdminRefused,
         "Драйвер ФР поддерживает только 30 записей"},
        {{"cashier", "set", "1", "--password", "2"}, kAdminRefused, "пароль 2 уже у кассира № 2"},
        {{"cashier", "set", "1", "--password", "30"},
         kAdminRefused,
         "пароль 30 - служебный пароль кассы"},
        {{"cashier", "set", "1", "--inn", "abc"}, kAdminRefused, "--inn: нужно целое число"},
        {{"cashier", "set", "1"}, kAdminUsage, "cashier set: укажите --fio, --password или --inn"},
    });
    // Returns a pair so both records come out of one connection.
    const auto [one, two] = withDb([](const QSqlDatabase& db) {
        return std::pair{*findCashier(db, 1), *findCashier(db, 2)};
    });
    EXPECT_EQ(one.FIO, "Петров");
    EXPECT_EQ(one.inn, 7701234567);
    // Both changed cashiers are marked for synchronisation, matching the note in the output of the
    // set rows.
    EXPECT_TRUE(one.noSync);
    EXPECT_EQ(two.password, 2);
    EXPECT_TRUE(two.noSync);
    const QString list = run({"cashier", "list"}).out;
    EXPECT_TRUE(list.contains("Петров")) << list.toStdString();
    EXPECT_FALSE(list.contains("Пароль")); // passwords are not listed
}

TEST_F(AdminCli, GoodsImportWholeOrNotAtAllAndClear) {
    // The good file starts with a header row and uses a decimal comma; the bad one has a valid
    // first row and a second with a non-numeric code and missing columns.
    const QString good = dir.filePath("goods.csv");
    const QString bad = dir.filePath("bad.csv");
    for (const auto& [path, text] :
         {std::pair{good, QByteArray("Код;Наименование;Ед.изм.;Цена\n"
                                     "100;Хлеб;шт;50,5\n200;Молоко;л;80\n")},
          std::pair{bad, QByteArray("300;Чай;шт;10\nx;Сахар\n")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The refused import adds nothing, which is why both --replace and clear later count 2:
    // replace dropped the earlier two instead of adding to them.
    runTable({
        {{"goods", "import", good}, kAdminDone, "Загружено товаров: 2.\n"},
        {{"goods", "import", bad},
         kAdminRefused,
         bad + ", строка 2: код товара - не целое число: \"x\"\nТовары не загружены."},
        {{"goods", "import", dir.filePath("none.csv")}, kAdminRefused, "не удаётся прочитать файл"},
        {{"goods", "list"}, kAdminDone, "Молоко"},
        {{"goods", "import", good, "--replace"},
         kAdminDone,
         "Загружено товаров: 2 (прежний список удалён).\n"},
        {{"goods", "clear"}, kAdminDone, "Удалено товаров: 2.\n"},
        {{"goods", "list"}, kAdminDone, "Список товаров пуст.\n"},
        {{"goods", "import"},
         kAdminUsage,
         "использование: tamblo-checkd goods import FILE.csv [--replace]"},
    });
}

TEST_F(AdminCli, ReceiptsReportsAndTheShiftExport) {
    // Three receipts of session 15 on one date: 1 and 2 on registrar 1, 3 on registrar 2, each a
    // single line of 2 × 75,25. Money::fromUnits(1505000) prints as 150,5 and 752500 as 75,25, so
    // 10000 units make one.
    withDb([](const QSqlDatabase& db) {
        for (int i = 1; i <= 3; ++i) {
            HeadCheckRow h;
            h.NumPos = i == 3 ? 2 : 1;
            h.NumSession = 15;
            h.NumCheck = i;
            h.DateCheck = QDate(2021, 11, 17);
            h.TimeCheck = QTime(10, 0, i);
            h.SummCheck = Money::fromUnits(1505000);
            h.NumDoc = QStringLiteral("Д-%1").arg(i);
            h.cashier = 1;
            GoodsCheckRow g;
            g.code = "100";
            g.Naim = "Хлеб";
            g.KolVo = Money::fromWhole(2);
            g.Price = Money::fromUnits(752500);
            g.Summa = Money::fromUnits(1505000);
            g.Otdel = 1;
            g.Nalog = 4;
            EndCheckRow e;
            e.Sum[0] = Money::fromUnits(1505000);
            EXPECT_TRUE(storeReceipt(db, h, {g}, e));
        }
        EXPECT_TRUE(insertCashier(db, {1, "Иванов", 1, 0, false}));
        QSqlQuery q(db);
        // A Z-report of registrar 1, session 15, with two receipts and takings of 3010000 units,
        // printed as 301 below.
        EXPECT_TRUE(q.exec(R"(INSERT INTO "reports" ("idPos", "date", "time", "NumSession",
            "KolCheck", "Viruchka", "Summ_prih_nal", "Summ_prih_bn", "Summ_rash_nal",
            "Summ_rash_bn", "Summ_vozv_prih_nal", "Summ_vozv_prih_bn")
            VALUES (1, '2021-11-17', '23:00:00', 15, 2, 3010000, 3010000, 0, 0, 0, 0, 0))"));
        return 0;
    });
    // --limit 1 shows one of the three receipts of the date, across both registrars; receipt show
    // 2 runs twice to check its head and its goods part separately; the export file is named
    // registrar_session_date.
    runTable({
        {{"receipts", "list", "--registrar", "1"},
         kAdminDone,
         "1     1      15     1    17.11.2021 10:00:01  Продажа  150,5  Д-1\n"},
        {{"receipts", "list", "--date", "17.11.2021", "--limit", "1"},
         kAdminDone,
         "Показаны последние 1 из 3 (все: --limit 0).\n"},
        {{"receipts", "list", "--date", "2021-11-18"}, kAdminDone, "Чеков нет.\n"},
        {{"receipts", "list", "--date", "32.13.2021"}, kAdminRefused, "--date: дата в виде"},
        {{"receipt", "show", "2"},
         kAdminDone,
         "Чек № 2 (ключ 2), касса № 1, смена № 15\nДата: 17.11.2021 10:00:02\nТип: Продажа (0)\n"
         "Кассир: № 1 Иванов\n"},
        {{"receipt", "show", "2"},
         kAdminDone,
         "  1. Хлеб (код 100)\n     2 x 75,25 = 150,5, отдел 1, налог 4, признаки расчёта 0/0\n"
         "Итого: 150,5\nОплата наличными: 150,5\n"},
        {{"receipt", "show", "9"}, kAdminRefused, "нет чека с ключом 9"},
        {{"reports", "list"}, kAdminDone, "1     1      15     17.11.2021 23:00:00  2      301"},
        {{"export", "z", "1"},
         kAdminDone,
         "Выгружен файл " + QDir(dir.filePath("z")).filePath("1_15_17.11.2021.csv")},
        {{"export", "z", "2"}, kAdminRefused, "Нет Z-отчёта с номером 2"},
        {{"export", "x", "1"}, kAdminUsage, "неизвестная команда export x"},
    });
    // The export holds the report line and then registrar 1's two receipts only, receipt 3 of
    // registrar 2 left out, encoded as cp1251 lines.
    QFile exported(dir.filePath("z/1_15_17.11.2021.csv"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(),
              cp1251::encodeLines({"1|15|17.11.2021|2|301|0|0|0|0|0",
                                   "1|15|1|17.11.2021|10:00:01|0|150,5|150,5|0||Д-1|0|1",
                                   "1|15|2|17.11.2021|10:00:02|0|150,5|150,5|0||Д-2|0|1"}));
    const QJsonObject receipt =
        QJsonDocument::fromJson(run({"receipt", "show", "1", "--json"}).out.toUtf8()).object();
    // The JSON gives the amount in the same comma form as the text.
    EXPECT_EQ(receipt["total"].toString(), "150,5");
    EXPECT_EQ(receipt["cashierName"].toString(), "Иванов");
    EXPECT_EQ(receipt["goods"].toArray().size(), 1);
}

TEST_F(AdminCli, StatusWithoutAServerComesFromTheDataFolder) {
    // An empty ch_1.txt in the incoming folder counts as one waiting receipt.
    QFile receipt(dir.filePath("in/ch_1.txt"));
    ASSERT_TRUE(receipt.open(QIODevice::WriteOnly));
    receipt.close();
    withDb([](const QSqlDatabase& db) {
        PosRecord pos = *findPos(db, 1);
        // An expiry 20 days ahead yields both the days-left figure and a warning line.
        pos.FNDATE = QDate::currentDate().addDays(20);
        return savePos(db, pos);
    });
    // No server runs in a test, so status is built from the folder alone.
    const AdminResult text = run({"status"});
    EXPECT_EQ(text.exitCode, kAdminDone) << text.err.toStdString();
    EXPECT_TRUE(text.out.startsWith("Сервер: не запущен\n")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("Файлы во входящей папке: чеки 1, отчёты 0"))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("осталось 20 дн.")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("Внимание! Касса № 1. Срок действия ФН истекает через 20 дн."));

    const QJsonObject json =
        QJsonDocument::fromJson(run({"status", "--json"}).out.toUtf8()).object();
    EXPECT_FALSE(json["running"].toBool());
    EXPECT_EQ(json["filesWaiting"].toObject()["receipts"].toInt(), 1);
    EXPECT_EQ(json["registrars"].toArray()[0].toObject()["fnDaysLeft"].toInt(), 20);
}

TEST_F(AdminCli, BadUsageAndMissingDataFolder) {
    // --help exits with kAdminDone and prints on stdout; an extra argument or an option without a
    // value is a usage error.
    runTable({
        {{"frobnicate"}, kAdminUsage, "неизвестная команда frobnicate"},
        {{"status", "extra"}, kAdminUsage, "использование: tamblo-checkd status\n"},
        {{"status", "--help"}, kAdminDone, "Использование: tamblo-checkd [--data-dir DIR] status"},
        {{"registrar", "--help"}, kAdminDone, "--com-port N"},
        {{"settings", "set", "Interval", "1", "--name"},
         kAdminUsage,
         "параметру --name нужно значение"},
    });
    const QString missing = dir.filePath("nowhere");
    // A folder that does not exist is refused and, as the checks below show, not created.
    const AdminResult r = runAdminCommand({"--data-dir", missing, "status"});
    EXPECT_EQ(r.exitCode, kAdminRefused);
    EXPECT_TRUE(r.err.contains("нет базы данных")) << r.err.toStdString();
    EXPECT_FALSE(QDir(missing).exists());

    // Only the command forms count as admin commands; --init, --show and an empty argument list do
    // not.
    EXPECT_TRUE(isAdminCommand({"--data-dir", "x", "status"}));
    EXPECT_FALSE(isAdminCommand({"--data-dir", "x", "--init"}));
    EXPECT_FALSE(isAdminCommand({"--show", "supervisor"}));
    EXPECT_FALSE(isAdminCommand({}));
}

} // namespace
