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

// Implements the cashier and goods admin commands, each taking the parsed Args and an open
// database and returning an AdminResult: JSON when args.json is set, otherwise a text table or
// message. cashierSet checks every option before it opens a transaction. Inside the transaction it
// looks up the record, refuses password clashes and the two service passwords, edits or inserts
// the row, and commits last. The goods commands either parse a CSV file and pass its rows to
// importGoods, or count and then clear the catalogue. kOperatorTableRows is the highest number a
// new cashier may take; the lowest is 1.
constexpr int kOperatorTableRows = 30;

} // namespace

// Cashiers

AdminResult cashierList(const Args& args, const QSqlDatabase& db) {
    // The list is loaded once and feeds both the JSON and the table branch, so the two outputs
    // always show the same rows.
    const std::vector<CashierRecord> cashiers = loadCashiers(db);
    if (args.json) {
        QJsonArray array;
        for (const CashierRecord& c : cashiers) {
            // The INN goes into JSON as a string, so all the digits of a wide integer survive JSON
            // numbers, which are doubles; the password is left out here as in the table.
            array.append(QJsonObject{{QStringLiteral("nn"), c.nn},
                                     {QStringLiteral("fio"), c.FIO},
                                     {QStringLiteral("inn"), QString::number(c.inn)},
                                     {QStringLiteral("noSync"), c.noSync}});
        }
        // In JSON mode an empty list gives an empty array rather than the empty-list message
        // below.
        return done(jsonText(array));
    }
    if (cashiers.empty()) {
        return done(QStringLiteral("Список кассиров пуст.\n"));
    }
    // Passwords are not shown: they open the registrar to whoever reads them.
    QList<QStringList> rows{{"№", "Ф.И.О.", "ИНН", "Требуется синхронизировать"}};
    for (const CashierRecord& c : cashiers) {
        // An INN of zero shows as an empty cell instead of 0.
        rows << QStringList{QString::number(c.nn), c.FIO,
                            c.inn ? QString::number(c.inn) : QString(),
                            c.noSync ? QStringLiteral("да") : QStringLiteral("нет")};
    }
    return done(table(rows));
}

AdminResult cashierSet(const Args& args, const QSqlDatabase& sql) {
    // value(2) yields an empty string when the cashier number is missing, so number() fails and
    // the usage text is returned instead of an out-of-range read.
    const std::optional<int> nn = number(args.words.value(2));
    if (!nn) {
        return usage(QStringLiteral("cashier set ждёт номер кассира"), QStringLiteral("cashier"));
    }
    // At least one option must be given; the per-option parsing below runs only after this.
    if (args.values.isEmpty()) {
        return usage(QStringLiteral("cashier set: укажите --fio, --password или --inn"),
                     QStringLiteral("cashier"));
    }
    std::optional<int> password;
    if (args.values.contains(QStringLiteral("password"))) {
        // The password text goes through valueOrStdin before it is parsed as an integer.
        const QString text = valueOrStdin(args.values[QStringLiteral("password")]);
        password = number(text);
        // Zero is accepted and only negative or non-numeric passwords are refused, before any
        // database work.
        if (!password || *password < 0) {
            return refused(QStringLiteral("--password: нужно целое число от 0"));
        }
    }
    std::optional<qint64> inn;
    if (args.values.contains(QStringLiteral("inn"))) {
        // The INN is parsed as a 64-bit integer, because INNs are too long for int.
        inn = fmt::parseInt64(args.values[QStringLiteral("inn")]);
        if (!inn || *inn < 0) {
            return refused(QStringLiteral("--inn: нужно целое число, а не \"%1\"")
                               .arg(args.values[QStringLiteral("inn")]));
        }
    }

    // The transaction opens only after every option has parsed. The lookups, the clash checks and
    // the write then all see the same database state.
    Transaction transaction(sql);
    if (!transaction.isActive()) {
        return refused(transaction.error());
    }
    const std::optional<CashierRecord> stored = findCashier(sql, *nn);
    // For an unknown number the record starts from nn and default fields, so only the options
    // given fill it in.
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
    // Finding the password on the same cashier is not a clash. For example, re-setting cashier 3's
    // own password passes, but taking cashier 5's password is refused with that cashier's number.
    if (const auto holder = password ? findCashierByPassword(sql, *password) : std::nullopt;
        holder && holder->nn != *nn) {
        return refused(
            QStringLiteral("пароль %1 уже у кассира № %2").arg(*password).arg(holder->nn));
    }
    // A cashier given a service password would turn into a service record.
    const int admin = adminPassword(sql);
    // Both adminPassword and the value one below it are refused. For example, with an admin
    // password of 30, both 30 and 29 are rejected.
    if (password && (*password == admin || *password == admin - 1)) {
        return refused(QStringLiteral("пароль %1 - служебный пароль кассы, кассиру его дать нельзя")
                           .arg(*password));
    }

    QString what;
    if (stored) {
        // For an existing cashier the change goes through editCashier, whose messages refuse the
        // change before its accepted flag is even looked at.
        const CashierEditResult result = editCashier(sql, *nn, values);
        if (!result.messages.isEmpty()) {
            // The messages are joined so that each one after the first starts a new line with the
            // program prefix.
            return refused(result.messages.join(QStringLiteral("\ntamblo-checkd: ")));
        }
        if (!result.accepted) {
            return refused(QStringLiteral("не удалось изменить кассира - ") + result.error);
        }
        what = QStringLiteral("изменён");
    } else {
        // A new row is no edit of the guard's, but the same limit holds for it.
        if (*nn < 1 || *nn > kOperatorTableRows) {
            // Here the range check runs only for inserts, because edits have it applied by
            // editCashier.
            return refused(kCashierLimitMessage);
        }
        // A new cashier needs both a name and a password; the INN stays optional.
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
    // Success is reported only after the commit. If the commit fails, the caller sees the
    // transaction error and not the added or changed message.
    if (!transaction.commit()) {
        return refused(transaction.error());
    }
    // The reply always asks for synchronisation with the registrars, whether the cashier was added
    // or changed.
    return done(QStringLiteral("Кассир № %1 %2: %3. Требуется синхронизировать с кассами.\n")
                    .arg(*nn)
                    .arg(what, values.FIO));
}

// Goods

AdminResult goodsList(const Args& args, const QSqlDatabase& db) {
    // As with cashiers, one load serves both output forms.
    const std::vector<GoodsRecord> goods = loadGoods(db);
    if (args.json) {
        QJsonArray array;
        for (const GoodsRecord& g : goods) {
            // Price and stock go through formatMoney, so JSON carries them as formatted strings
            // and not as numbers.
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
        // The table shows the goods code and not nn, which only appears in the JSON form.
        rows << QStringList{QString::number(g.code), g.Naim,   g.EdIzm, fmt::formatMoney(g.Price),
                            fmt::formatMoney(g.Ost), g.BarCode};
    }
    return done(table(rows));
}

AdminResult goodsImport(const Args& args, const QSqlDatabase& db) {
    QFile file(args.words[2]);
    if (!file.open(QIODevice::ReadOnly)) {
        return refused(QStringLiteral("не удаётся прочитать файл %1 - %2")
                           .arg(args.words[2], file.errorString()));
    }
    QString error;
    // The whole file is parsed before anything is written, so a parse error leaves the catalogue
    // untouched and the message names the file.
    const auto rows = parseGoodsCsv(file.readAll(), &error);
    if (!rows) {
        return refused(args.words[2] + QStringLiteral(", ") + error +
                       QStringLiteral("\nТовары не загружены."));
    }
    // With --replace, importGoods gets replace=true and the reply notes that the previous list was
    // removed.
    const bool replace = args.flags.contains(QStringLiteral("replace"));
    if (!importGoods(db, *rows, replace, &error)) {
        return refused(QStringLiteral("не удалось записать товары - ") + error);
    }
    return done(QStringLiteral("Загружено товаров: %1%2.\n")
                    .arg(rows->size())
                    .arg(replace ? QStringLiteral(" (прежний список удалён)") : QString()));
}

AdminResult goodsClear(const Args&, const QSqlDatabase& db) {
    // The count is taken before clearing, because afterwards there is nothing left to count. It is
    // read outside clearGoods, so it is the size seen just before the call.
    const size_t count = loadGoods(db).size();
    QString error;
    if (!clearGoods(db, &error)) {
        return refused(QStringLiteral("не удалось удалить товары - ") + error);
    }
    return done(QStringLiteral("Удалено товаров: %1.\n").arg(count));
}

} // namespace admin
