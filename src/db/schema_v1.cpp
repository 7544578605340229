/*
 * Creates version 1 of the local database from constant tables: table definitions, indexes, lookup
 * code lists and default rows. createVersion1 creates every table in kTables in order. After each
 * table marked deferred it adds a copy named with the suffix Otloj, with the same columns plus its
 * extra ones. It then creates the indexes, which need those copies to exist. Last it fills the
 * lookup tables, the default settings row and the default registrar. Each stage stops at the first
 * failing statement and returns false with whatever error sqlutil wrote.
 */
#include "db/schema.h"

#include "db/sql_util.h"

#include <QDir>
#include <QSqlQuery>
#include <QStringList>

// Version 1 of the local database. Types: currency is INTEGER ten-thousandths, 64-bit numbers
// INTEGER, dates TEXT yyyy-MM-dd, times TEXT HH:mm:ss, Booleans INTEGER 0/1, texts TEXT (UTF-8).
// The store links no table to another: a head row can go while its goods and end rows stay.
// Fixed once released: a change of the schema is a new step, never an edit of this one.
namespace schema {
namespace {

// A receipt's tables have deferred ("Otloj") copies for receipts put aside to print later; the
// copy of the head also says where the receipt came from.
constexpr bool kDeferred = true;

// One table to create. columns is the text placed inside the parentheses of CREATE TABLE.
// deferredColumns is used only when deferredCopy is set; it starts with a comma because it is
// appended straight after columns.
struct TableDefinition {
    const char* name;
    const char* columns;
    bool deferredCopy = false;
    const char* deferredColumns = "";
};

// Each entry becomes one table, and HeadCheck, goodsCheck and EndCheck are each followed by a copy
// with the Otloj suffix. HeadCheckOtloj thus gets mobileCheck and webCheck after Customer, while
// goodsCheckOtloj and EndCheckOtloj repeat their originals exactly. The database assigns an
// INTEGER PRIMARY KEY AUTOINCREMENT nn whenever an insert leaves it out.
constexpr TableDefinition kTables[] = {
    {"ini", R"(
        "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
        "Naim_Prof" TEXT,
        "CatIN" TEXT,
        "CatOutArh" TEXT,
        "Interval" INTEGER,
        "CatOut" TEXT,
        "SyncDateTime" INTEGER,
        "Num_dog_cloud" TEXT,
        "password_cloud" TEXT,
        "interval_cloud" INTEGER,
        "active_cloud" INTEGER,
        "themes" INTEGER,
        "CatZ" TEXT,
        "UpLoadZ" INTEGER,
        "webPort" INTEGER,
        "webActiv" INTEGER,
        "webPosPort" INTEGER,
        "webPosActiv" INTEGER,
        "CatWeb" TEXT,
        "CatMobile" TEXT)"},

    {"POS", R"(
        "num" INTEGER PRIMARY KEY AUTOINCREMENT,
        "NaimLogical" TEXT,
        "Naim_Org" TEXT,
        "width_check" INTEGER,
        "NumProizv" INTEGER,
        "INN" INTEGER,
        "FormatCheck" INTEGER,
        "taxType" INTEGER,
        "noCheck" INTEGER,
        "FN" INTEGER,
        "FNDATE" TEXT,
        "type_pos" INTEGER,
        "type_connect" INTEGER,
        "COM_port" INTEGER,
        "COM_BAUDRATE" INTEGER,
        "IPADDRESS" TEXT,
        "IPPORT" INTEGER,
        "ver_driver" TEXT,
        "password" INTEGER,
        "TimeOut" INTEGER)"},

    // nn is the row of the registrars' operator table, so it is given, not assigned.
    {"cashiers", R"(
        "nn" INTEGER,
        "FIO" TEXT,
        "password" INTEGER,
        "inn" INTEGER,
        "noSync" INTEGER)"},

    {"goods", R"(
        "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
        "code" INTEGER,
        "Naim" TEXT,
        "EdIzm" TEXT,
        "Price" INTEGER,
        "Ost" INTEGER,
        "BarCode" TEXT)"},

    {"HeadCheck", R"(
        "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
        "NumPos" INTEGER,
        "NumDoc" TEXT,
        "TypeCheck" INTEGER,
        "EmailTelephone" TEXT,
        "eShop" INTEGER,
        "NumCheck" INTEGER,
        "DateCheck" TEXT,
        "TimeCheck" TEXT,
        "SummCheck" INTEGER,
        "NumSession" INTEGER,
        "typeTax" INTEGER,
        "cashier" INTEGER,
        "INN" TEXT,
        "Customer" TEXT)",
     kDeferred, R"(,
        "mobileCheck" INTEGER,
        "webCheck" INTEGER)"},

    {"goodsCheck", R"(
        "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
        "code" TEXT,
        "Naim" TEXT,
        "KolVo" INTEGER,
        "Price" INTEGER,
        "Otdel" INTEGER,
        "Nalog" INTEGER,
        "Summa_disc" INTEGER,
        "Summa" INTEGER,
        "barcode" TEXT,
        "nn_head" INTEGER,
        "PriznakSposobaRacheta" INTEGER,
        "PriznakPredmetaRacheta" INTEGER)",
     kDeferred},

    {"EndCheck", R"(
        "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
        "SummDiscountCheck" INTEGER,
        "Sum1" INTEGER, "Sum2" INTEGER, "Sum3" INTEGER, "Sum4" INTEGER,
        "Sum5" INTEGER, "Sum6" INTEGER, "Sum7" INTEGER, "Sum8" INTEGER,
        "Sum9" INTEGER, "Sum10" INTEGER, "Sum11" INTEGER, "Sum12" INTEGER,
        "Sum13" INTEGER, "Sum14" INTEGER, "Sum15" INTEGER, "Sum16" INTEGER,
        "nn_head" INTEGER,
        "Summ_check" INTEGER,
        "Summ_discount" INTEGER)",
     kDeferred},

    {"reports", R"(
        "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
        "idPos" INTEGER,
        "date" TEXT,
        "time" TEXT,
        "KolCheck" INTEGER,
        "nSumBegin" INTEGER,
        "nSumEnd" INTEGER,
        "Kol_check_prih" INTEGER,
        "Kol_check_rash" INTEGER,
        "Kol_check_vozv_prih" INTEGER,
        "Kol_check_vozv_rash" INTEGER,
        "Viruchka" INTEGER,
        "Summ_prih_nal" INTEGER,
        "Summ_prih_bn" INTEGER,
        "Summ_rash_nal" INTEGER,
        "Summ_rash_bn" INTEGER,
        "Summ_vozv_prih_nal" INTEGER,
        "Summ_vozv_prih_bn" INTEGER,
        "NumSession" INTEGER)"},

    {"iniCashiers", R"(
        "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
        "noClosePodbor" INTEGER,
        "summPosition" INTEGER,
        "code_cash" INTEGER,
        "num_pos" INTEGER)"},

    {"typeCheck", R"(
        "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
        "Naim" TEXT)"},

    {"typetax", R"(
        "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
        "code" INTEGER,
        "naim" TEXT)"},

    {"PriznakiSposobaRacheta", R"(
        "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
        "code" INTEGER,
        "naim" TEXT)"},

    {"PriznakiPredmetaRacheta", R"(
        "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
        "code" INTEGER,
        "naim" TEXT)"},

    // Settings that are not the operator's (deployment_settings.h).
    {"deployment", R"(
        "name" TEXT PRIMARY KEY,
        "value" TEXT)"},
};

// These run after every table exists, since two of them index Otloj copies. The unique index on
// cashiers.password makes inserting a second cashier with an existing password fail. The unique
// index on cashiers.nn does the same for nn, which that table does not assign itself.
const char* const kIndexes[] = {
    R"(CREATE UNIQUE INDEX "cashiers_nn" ON "cashiers" ("nn"))",
    R"(CREATE UNIQUE INDEX "cashiers_password" ON "cashiers" ("password"))",
    R"(CREATE UNIQUE INDEX "goods_nn_Naim_code" ON "goods" ("nn", "Naim", "code"))",
    R"(CREATE UNIQUE INDEX "goodsCheck_nn_nn_head" ON "goodsCheck" ("nn", "nn_head"))",
    R"(CREATE INDEX "goodsCheck_nn_head" ON "goodsCheck" ("nn_head"))",
    R"(CREATE INDEX "goodsCheckOtloj_nn_head" ON "goodsCheckOtloj" ("nn_head"))",
    R"(CREATE INDEX "EndCheck_nn_head" ON "EndCheck" ("nn_head"))",
    R"(CREATE INDEX "EndCheckOtloj_nn_head" ON "EndCheckOtloj" ("nn_head"))",
    R"(CREATE INDEX "HeadCheck_NumPos_NumSession_DateCheck" ON "HeadCheck" ("NumPos", "NumSession", "DateCheck"))",
    R"(CREATE INDEX "iniCashiers_code_cash" ON "iniCashiers" ("code_cash"))",
    R"(CREATE INDEX "reports_idPos" ON "reports" ("idPos"))",
};

// A code and its display name; the name is UTF-8 text, converted with QString::fromUtf8 when it is
// inserted.
struct CodeName {
    int code;
    const char* name;
};

// nn is the receipt type code itself: HeadCheck.TypeCheck = typeCheck.nn.
constexpr CodeName kReceiptTypes[] = {
    {0, "Продажа"},
    {1, "Покупка"},
    {2, "Возврат продажи"},
    {3, "Возврат покупки"},
};

// Tax systems by the bit a registrar uses for each.
constexpr CodeName kTaxSystems[] = {
    {1, "Общая"},
    {2, "Упрощенная доход"},
    {4, "Упрощенная доход минус расход"},
    {8, "Единый налог на вмененный доход"},
    {16, "Единый сельскохозяйственный налог"},
    {32, "Патентная система"},
};

// Fiscal attribute 1214.
constexpr CodeName kPaymentMethods[] = {
    {1, "Предоплата 100%"}, {2, "Частичная предоплата"},      {3, "Аванс"},
    {4, "Полный расчет"},   {5, "Частичный расчет и кредит"}, {6, "Передача в кредит"},
    {7, "Оплата кредита"},
};

// Fiscal attribute 1212.
constexpr CodeName kPaymentObjects[] = {
    {1, "Товар"},
    {2, "Подакцизный товар"},
    {3, "Работа"},
    {4, "Услуга"},
    {5, "Ставка азартной игры"},
    {6, "Выигрыш азартной игры"},
    {7, "Лотерейный билет"},
    {8, "Выигрыш лотереи"},
    {9, "Предоставление РИД"},
    {10, "Платеж"},
    {11, "Агентское вознаграждение"},
    {12, "Выплата"},
    {13, "Иной предмет расчета"},
    {14, "Имущественное право"},
    {15, "Внереализационный доход"},
    {16, "Страховые взносы"},
    {17, "Торговый сбор"},
    {18, "Курортный сбор"},
    {19, "Залог"},
    {20, "Расход"},
    {21, "Взносы на ОПС ИП"},
    {22, "Взносы на ОПС"},
    {23, "Взносы на ОМС ИП"},
    {24, "Взносы на ОМС"},
    {25, "Взносы на ОСС"},
    {26, "Платеж казино"},
    {27, "Выдача денежных средств"},
};

// One statement is prepared once and run for each row, with :code and :naim bound again each time.
// N is taken from the array, so every row is inserted in order. The first row that fails stops the
// rest and returns false.
template <std::size_t N>
bool insertCodeNames(const QSqlDatabase& db, const QString& statement, const CodeName (&rows)[N],
                     QString* error) {
    QSqlQuery query(db);
    if (!sqlutil::prepare(query, statement, error)) {
        return false;
    }
    for (const CodeName& row : rows) {
        query.bindValue(QStringLiteral(":code"), row.code);
        query.bindValue(QStringLiteral(":naim"), QString::fromUtf8(row.name));
        if (!sqlutil::exec(query, error)) {
            return false;
        }
    }
    return true;
}

// The && chain stops at the first table that fails. Only typeCheck takes the code into nn, so its
// rows have nn 0 to 3, equal to TypeCheck. The other three tables have nn assigned and keep the
// code in their own code column.
bool insertLookupRows(const QSqlDatabase& db, QString* error) {
    return insertCodeNames(
               db,
               QStringLiteral(R"(INSERT INTO "typeCheck" ("nn", "Naim") VALUES (:code, :naim))"),
               kReceiptTypes, error) &&
           insertCodeNames(
               db,
               QStringLiteral(R"(INSERT INTO "typetax" ("code", "naim") VALUES (:code, :naim))"),
               kTaxSystems, error) &&
           insertCodeNames(
               db,
               QStringLiteral(
                   R"(INSERT INTO "PriznakiSposobaRacheta" ("code", "naim") VALUES (:code, :naim))"),
               kPaymentMethods, error) &&
           insertCodeNames(
               db,
               QStringLiteral(
                   R"(INSERT INTO "PriznakiPredmetaRacheta" ("code", "naim") VALUES (:code, :naim))"),
               kPaymentObjects, error);
}

// A folder under the data folder in the platform's form, ending with a separator: the
// exchange code appends file names to these settings.
QString defaultFolder(const QString& dataDir, const QString& name) {
    // cleanPath removes . and .. parts. The '/' is appended before toNativeSeparators, so the
    // trailing separator is converted too, and a relative dataDir is resolved against the current
    // directory. For example, dataDir /data with name in gives /data/in/, and on Windows C:\data
    // with in gives C:\data\in\.
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(dataDir).absoluteFilePath(name)) + u'/');
}

// The only settings row of a new file. The folders are bound because they depend on dataDir; the
// rest are literals in the statement: Interval 5, ports 8087 and 8088 with webActiv and
// webPosActiv 0, and active_cloud 0. Columns not named, such as Num_dog_cloud and password_cloud,
// are left NULL, and nn becomes 1 in the new table.
bool insertDefaultSettings(const StepContext& context, QString* error) {
    QSqlQuery query(context.db);
    if (!sqlutil::prepare(query, QStringLiteral(R"(INSERT INTO "ini" (
            "Naim_Prof", "CatIN", "CatOutArh", "Interval", "CatOut", "SyncDateTime",
            "interval_cloud", "active_cloud", "themes", "CatZ", "UpLoadZ", "webPort", "webActiv",
            "webPosPort", "webPosActiv", "CatWeb", "CatMobile")
        VALUES (:Naim_Prof, :CatIN, :CatOutArh, 5, :CatOut, 0, 0, 0, 0, :CatZ, 0, 8087, 0, 8088, 0,
                :CatWeb, :CatMobile))"),
                          error)) {
        return false;
    }
    query.bindValue(QStringLiteral(":Naim_Prof"), QStringLiteral("Основной"));
    query.bindValue(QStringLiteral(":CatIN"), defaultFolder(context.dataDir, QStringLiteral("in")));
    query.bindValue(QStringLiteral(":CatOutArh"),
                    defaultFolder(context.dataDir, QStringLiteral("archive")));
    query.bindValue(QStringLiteral(":CatOut"),
                    defaultFolder(context.dataDir, QStringLiteral("out")));
    query.bindValue(QStringLiteral(":CatZ"), defaultFolder(context.dataDir, QStringLiteral("z")));
    query.bindValue(QStringLiteral(":CatWeb"),
                    defaultFolder(context.dataDir, QStringLiteral("web")));
    query.bindValue(QStringLiteral(":CatMobile"),
                    defaultFolder(context.dataDir, QStringLiteral("mobile")));
    return sqlutil::exec(query, error);
}

// One emulated Shtrih-M registrar on COM1 at 115200, so a new data folder prints at once.
bool insertDefaultRegistrar(const StepContext& context, QString* error) {
    // num is given as 1 instead of being assigned, and only the name is bound; the other codes are
    // literals. Columns not listed, such as INN, FN and IPADDRESS, stay NULL.
    QSqlQuery query(context.db);
    if (!sqlutil::prepare(query, QStringLiteral(R"(INSERT INTO "POS" (
            "num", "NaimLogical", "width_check", "noCheck", "type_pos", "type_connect", "COM_port",
            "COM_BAUDRATE", "password", "TimeOut")
        VALUES (1, :NaimLogical, 0, 0, 1, 1, 1, 6, 0, 100))"),
                          error)) {
        return false;
    }
    query.bindValue(QStringLiteral(":NaimLogical"), QStringLiteral("Штрих-М"));
    return sqlutil::exec(query, error);
}

// The name is wrapped in double quotes and the columns text is pasted in unchanged, so both come
// only from the constants above. A deferredColumns string continues the list because it begins
// with a comma.
bool createTable(const QSqlDatabase& db, const QString& name, const QString& columns,
                 QString* error) {
    return sqlutil::exec(
        db, QStringLiteral("CREATE TABLE \"") + name + QStringLiteral("\" (") + columns + u')',
        error);
}

} // namespace

// Tables come first, with each deferred copy right after its original, because the indexes and the
// rows inserted below depend on them. Any failing statement returns false at once, inside
// migrate's transaction, which is then not committed.
bool createVersion1(const StepContext& context, QString* error) {
    for (const TableDefinition& table : kTables) {
        const QString name = QString::fromUtf8(table.name);
        const QString columns = QString::fromUtf8(table.columns);
        // For goodsCheck this creates goodsCheck and then goodsCheckOtloj with identical columns.
        // For typeCheck, which has no deferred copy, only the first createTable runs.
        if (!createTable(context.db, name, columns, error) ||
            (table.deferredCopy &&
             !createTable(context.db, name + QStringLiteral("Otloj"),
                          columns + QString::fromUtf8(table.deferredColumns), error))) {
            return false;
        }
    }
    for (const char* statement : kIndexes) {
        if (!sqlutil::exec(context.db, QString::fromUtf8(statement), error)) {
            return false;
        }
    }
    return insertLookupRows(context.db, error) && insertDefaultSettings(context, error) &&
           insertDefaultRegistrar(context, error);
}

} // namespace schema
