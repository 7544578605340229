// tamblo-checkd cashier list | set NN; goods list | import FILE | clear

#include "app/admin_internal.h"
#include "common/number_format.h"
#include "db/cashier_guard.h"
#include "db/deployment_settings.h"
#include "db/goods_catalogue.h"
#include "db/transaction.h"
#include "exchange/goods_csv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace admin {

namespace {

constexpr int kOperatorTableRows = 30;

QString jsonText(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

// Cashiers

AdminResult listCashiers(const Args& args) {
    if (auto bad = checkOptions(args, {}, QStringLiteral("cashier list"))) {
        return *bad;
    }
    AdminResult failure;
    const auto db = openDatabase(args, false, &failure);
    if (!db) {
        return failure;
    }
    const std::vector<CashierRecord> cashiers = loadCashiers(db->connection());
    if (args.json) {
        QJsonArray array;
        for (const CashierRecord& c : cashiers) {
            array.append(QJsonObject{{QStringLiteral("nn"), c.nn},
                                     {QStringLiteral("fio"), c.FIO},
                                     {QStringLiteral("inn"), QString::number(c.inn)},
                                     {QStringLiteral("noSync"), c.noSync}});
        }
        return done(jsonText(array));
    }
    if (cashiers.empty()) {
        return done(QStringLiteral("Список кассиров пуст.\n"));
    }
    // Passwords are not shown: they open the registrar to whoever reads them.
    QList<QStringList> rows{{"№", "Ф.И.О.", "ИНН", "Требуется синхронизировать"}};
    for (const CashierRecord& c : cashiers) {
        rows << QStringList{QString::number(c.nn), c.FIO,
                            c.inn ? QString::number(c.inn) : QString(),
                            c.noSync ? QStringLiteral("да") : QStringLiteral("нет")};
    }
    return done(table(rows));
}

AdminResult setCashier(const Args& args) {
    if (auto bad =
            checkOptions(args, {{"fio", "password", "inn"}, {}}, QStringLiteral("cashier set"))) {
        return *bad;
    }
    const std::optional<int> nn = number(args.words.value(2));
    if (args.words.size() != 3 || !nn) {
        return usage(QStringLiteral("cashier set ждёт номер кассира"), QStringLiteral("cashier"));
    }
    if (args.values.isEmpty()) {
        return usage(QStringLiteral("cashier set: укажите --fio, --password или --inn"),
                     QStringLiteral("cashier"));
    }
    std::optional<int> password;
    if (args.values.contains(QStringLiteral("password"))) {
        const QString text = valueOrStdin(args.values[QStringLiteral("password")]);
        password = number(text);
        if (!password || *password < 0) {
            return refused(QStringLiteral("--password: нужно целое число от 0"));
        }
    }
    std::optional<qint64> inn;
    if (args.values.contains(QStringLiteral("inn"))) {
        inn = fmt::parseInt64(args.values[QStringLiteral("inn")]);
        if (!inn || *inn < 0) {
            return refused(QStringLiteral("--inn: нужно целое число, а не \"%1\"")
                               .arg(args.values[QStringLiteral("inn")]));
        }
    }

    AdminResult failure;
    const auto db = openDatabase(args, true, &failure);
    if (!db) {
        return failure;
    }
    const QSqlDatabase sql = db->connection();
    Transaction transaction(sql);
    if (!transaction.isActive()) {
        return refused(transaction.error());
    }
    const std::optional<CashierRecord> stored = findCashier(sql, *nn);
    CashierRecord values = stored ? *stored : CashierRecord{*nn, {}, 0, 0, true};
    if (args.values.contains(QStringLiteral("fio"))) {
        values.FIO = args.values[QStringLiteral("fio")];
    }
    if (password) {
        values.password = *password;
    }
    if (inn) {
        values.inn = *inn;
    }
    if (const auto holder = password ? findCashierByPassword(sql, *password) : std::nullopt;
        holder && holder->nn != *nn) {
        return refused(
            QStringLiteral("пароль %1 уже у кассира № %2").arg(*password).arg(holder->nn));
    }
    // A cashier given a service password would turn into a service record.
    const int admin = adminPassword(sql);
    if (password && (*password == admin || *password == admin - 1)) {
        return refused(QStringLiteral("пароль %1 - служебный пароль кассы, кассиру его дать нельзя")
                           .arg(*password));
    }

    QString what;
    if (stored) {
        const CashierEditResult result = editCashier(sql, *nn, values);
        if (!result.messages.isEmpty()) {
            return refused(result.messages.join(QStringLiteral("\ntamblo-checkd: ")));
        }
        if (!result.accepted) {
            return refused(QStringLiteral("не удалось изменить кассира - ") + result.error);
        }
        what = QStringLiteral("изменён");
    } else {
        // A new row is no edit of the guard's, but the same limit holds for it.
        if (*nn < 1 || *nn > kOperatorTableRows) {
            return refused(kCashierLimitMessage);
        }
        if (!password || values.FIO.isEmpty()) {
            return refused(QStringLiteral("кассира № %1 нет в списке: чтобы добавить, укажите "
                                          "--fio и --password")
                               .arg(*nn));
        }
        if (!insertCashier(sql, values)) {
            return refused(QStringLiteral("не удалось добавить кассира"));
        }
        what = QStringLiteral("добавлен");
    }
    if (!transaction.commit()) {
        return refused(transaction.error());
    }
    return done(QStringLiteral("Кассир № %1 %2: %3. Требуется синхронизировать с кассами.\n")
                    .arg(*nn)
                    .arg(what, values.FIO));
}

// Goods

AdminResult listGoods(const Args& args) {
    if (auto bad = checkOptions(args, {}, QStringLiteral("goods list"))) {
        return *bad;
    }
    AdminResult failure;
    const auto db = openDatabase(args, false, &failure);
    if (!db) {
        return failure;
    }
    const std::vector<GoodsRecord> goods = loadGoods(db->connection());
    if (args.json) {
        QJsonArray array;
        for (const GoodsRecord& g : goods) {
            array.append(QJsonObject{{QStringLiteral("nn"), g.nn},
                                     {QStringLiteral("code"), g.code},
                                     {QStringLiteral("name"), g.Naim},
                                     {QStringLiteral("unit"), g.EdIzm},
                                     {QStringLiteral("price"), fmt::formatMoney(g.Price)},
                                     {QStringLiteral("stock"), fmt::formatMoney(g.Ost)},
                                     {QStringLiteral("barcode"), g.BarCode}});
        }
        return done(jsonText(array));
    }
    if (goods.empty()) {
        return done(QStringLiteral("Список товаров пуст.\n"));
    }
    QList<QStringList> rows{{"Код", "Наименование", "Ед.изм.", "Цена", "Остаток", "ШК"}};
    for (const GoodsRecord& g : goods) {
        rows << QStringList{QString::number(g.code), g.Naim,   g.EdIzm, fmt::formatMoney(g.Price),
                            fmt::formatMoney(g.Ost), g.BarCode};
    }
    return done(table(rows));
}

AdminResult importGoodsFile(const Args& args) {
    if (auto bad = checkOptions(args, {{}, {"replace"}}, QStringLiteral("goods import"))) {
        return *bad;
    }
    if (args.words.size() != 3) {
        return usage(QStringLiteral("goods import ждёт имя файла"), QStringLiteral("goods"));
    }
    QFile file(args.words[2]);
    if (!file.open(QIODevice::ReadOnly)) {
        return refused(QStringLiteral("не удаётся прочитать файл %1 - %2")
                           .arg(args.words[2], file.errorString()));
    }
    QString error;
    const auto rows = parseGoodsCsv(file.readAll(), &error);
    if (!rows) {
        return refused(args.words[2] + QStringLiteral(", ") + error +
                       QStringLiteral("\nТовары не загружены."));
    }
    AdminResult failure;
    const auto db = openDatabase(args, true, &failure);
    if (!db) {
        return failure;
    }
    const bool replace = args.flags.contains(QStringLiteral("replace"));
    if (!importGoods(db->connection(), *rows, replace, &error)) {
        return refused(QStringLiteral("не удалось записать товары - ") + error);
    }
    return done(QStringLiteral("Загружено товаров: %1%2.\n")
                    .arg(rows->size())
                    .arg(replace ? QStringLiteral(" (прежний список удалён)") : QString()));
}

AdminResult clearGoodsList(const Args& args) {
    if (auto bad = checkOptions(args, {}, QStringLiteral("goods clear"))) {
        return *bad;
    }
    AdminResult failure;
    const auto db = openDatabase(args, false, &failure);
    if (!db) {
        return failure;
    }
    const size_t count = loadGoods(db->connection()).size();
    QString error;
    if (!clearGoods(db->connection(), &error)) {
        return refused(QStringLiteral("не удалось удалить товары - ") + error);
    }
    return done(QStringLiteral("Удалено товаров: %1.\n").arg(count));
}

} // namespace

AdminResult cashierCommand(const Args& args) {
    const QString sub = args.words.value(1);
    if (sub == u"list" && args.words.size() == 2) {
        return listCashiers(args);
    }
    if (sub == u"set") {
        return setCashier(args);
    }
    return usage(sub.isEmpty() ? QStringLiteral("нужна команда: cashier list или cashier set")
                               : QStringLiteral("неизвестная команда cashier ") + sub,
                 QStringLiteral("cashier"));
}

AdminResult goodsCommand(const Args& args) {
    const QString sub = args.words.value(1);
    if (sub == u"list" && args.words.size() == 2) {
        return listGoods(args);
    }
    if (sub == u"import") {
        return importGoodsFile(args);
    }
    if (sub == u"clear" && args.words.size() == 2) {
        return clearGoodsList(args);
    }
    return usage(sub.isEmpty() ? QStringLiteral("нужна команда: goods list, import или clear")
                               : QStringLiteral("неизвестная команда goods ") + sub,
                 QStringLiteral("goods"));
}

} // namespace admin
