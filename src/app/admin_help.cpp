/*
 * Holds the operator help of the administration commands as UTF-8 raw string constants, one
 * overview and one per command group, and returns one of them by group name. helpText compares the
 * name against fixed group words, case-sensitively, and converts the matching constant with
 * QString::fromUtf8 so that the Cyrillic text comes through intact. Any other name, including an
 * empty one or a differently cased one such as "Settings", gets the overview. Only the secrets
 * text is a template: its %1 is filled with the service key file path at the moment of the call.
 * Every text ends with a newline, so it can be written to a stream as it is.
 */
#include "app/admin_help.h"

#include "db/secret_cipher.h"

namespace admin {

namespace {

// The fallback text. It lists every command with a one-line purpose, the common options
// --data-dir, --json and --help, and the exit codes 0, 1 and 2, which are the values of
// kAdminDone, kAdminRefused and kAdminUsage in admin_cli.h; if those constants change, this text
// must change with them.
const char kOverview[] =
    R"(Использование: tamblo-checkd [--data-dir DIR] КОМАНДА [АРГУМЕНТЫ] [--json]

Без команды tamblo-checkd запускает сервер (параметры сервера: tamblo-checkd --help).
Команды работают и при запущенном сервере: изменения настроек и касс сервер применяет сразу.

  status                            состояние сервера и касс
  settings show                     настройки
  settings set KEY VALUE [KEY VALUE...]
                                    изменить настройки (KEY - имя поля: Interval, CatIN, webPort...)
  registrar list                    список касс
  registrar add NUM [параметры]     добавить кассу
  registrar set NUM [параметры]     изменить кассу
  registrar remove NUM              удалить кассу
  registrar probe NUM               проверить связь с кассой
  registrar detect                  найти кассы на последовательных портах
  cashier list                      кассиры
  cashier set NN [параметры]        изменить (или добавить) кассира
  goods list                        товары
  goods import FILE.csv [--replace] загрузить товары из файла
  goods clear                       удалить все товары
  receipts list [фильтры]           пробитые чеки
  receipt show NN                   чек с ключом NN
  reports list [--registrar N]      Z-отчёты
  export z NN                       выгрузить смену Z-отчёта NN в папку отчётов (CatZ)
  journal list                      документы, не проверенные в ФН, и почему
  journal settle № printed|not-printed [--document НОМЕР_ФД]
                                    решение оператора по такому документу
  polling start|stop                запустить или остановить опрос запущенного сервера
  secrets list                      секреты (пароли и токен) и где их ключ
  secrets set NAME                  задать секрет; значение читается со стандартного ввода
  secrets remove NAME               удалить секрет

Общие параметры:
  --data-dir DIR   папка данных (по умолчанию $TAMBLO_CHECK_HOME, иначе папка пользователя)
  --json           вывод в JSON (для скриптов)
  --help           справка по команде, например: tamblo-checkd registrar --help

Коды выхода: 0 - выполнено, 1 - отказ (причина в stderr), 2 - неверный вызов.
)";

// Help for the "status" group. It tells the operator what is reported for the server and for each
// registrar, and that without a running server the figures come from status.json and the database
// in the data folder.
const char kStatus[] = R"(Использование: tamblo-checkd [--data-dir DIR] status [--json]

Состояние сервера: версия, время работы, опрос файлов и интервал, файлы во входящей папке по
видам, очередь чеков, последняя ошибка; по каждой кассе: связь, режим, смена (номер, сколько
часов открыта), чеков в смене, сколько дней осталось до конца срока ФН, бумага; предупреждения.
Если сервер запущен, кассы опрашивает он; если нет - сведения берутся из папки данных
(последнее состояние, записанное сервером в status.json, и база данных).
)";

// Help for "settings show" and "settings set". It lists each accepted key with its range, for
// example Interval from 0 to 2147483 seconds, or webPort and webPosPort from 1 to 65535 and
// different from each other. These limits exist here only as text for the operator, so they must
// be kept in step with the checks the settings command actually makes.
const char kSettings[] = R"(Использование:
  tamblo-checkd [--data-dir DIR] settings show [--json]
  tamblo-checkd [--data-dir DIR] settings set KEY VALUE [KEY VALUE...]

KEY - имя поля настроек (регистр букв не важен):
  Naim_Prof       наименование профиля (до 20 символов)
  CatIN, CatOutArh, CatOut, CatZ, CatWeb, CatMobile
                  папки (существующие или те, что можно создать; относительный путь
                  отсчитывается от текущей папки)
  Interval        интервал опроса файлов в секундах, 0-2147483 (0 - не опрашивать)
  SyncDateTime, UpLoadZ, webActiv, webPosActiv, active_cloud
                  1 или 0 (также да/нет, yes/no, true/false, on/off)
  webPort, webPosPort
                  порты веб-сервера и сервера мобильных касс, 1-65535, разные
  Num_dog_cloud   номер договора облака (до 9 символов)
  password_cloud  пароль облака (до 10 символов); значение "-" читается из стандартного ввода
  interval_cloud  не используется (целое число от 0)
  themes          тема: 0 системная, 1 светлая, 2 тёмная

Все значения проверяются до записи; при ошибке не меняется ничего.
Пример: tamblo-checkd settings set Interval 2 webActiv 1 webPort 8087
)";

// Help for all six registrar sub-commands and the options of add and set. It includes the baud
// index table (0 is 2400 through 9 is 921600, default 6 is 115200) and the default TCP ports, 7778
// for ШТРИХ-М and 5555 for АТОЛ. Like the other texts, these numbers are only printed, never
// parsed.
const char kRegistrar[] = R"(Использование:
  tamblo-checkd [--data-dir DIR] registrar list [--json]
  tamblo-checkd [--data-dir DIR] registrar add NUM [параметры]
  tamblo-checkd [--data-dir DIR] registrar set NUM [параметры]
  tamblo-checkd [--data-dir DIR] registrar remove NUM
  tamblo-checkd [--data-dir DIR] registrar probe NUM [--json]
  tamblo-checkd [--data-dir DIR] registrar detect [PATH...] [--json]

NUM - номер кассы (логического устройства), целое число от 1.
Параметры:
  --name TEXT          наименование устройства
  --make shtrih|atol   производитель: ШТРИХ-М (по умолчанию) или АТОЛ
  --emulated           эмулятор в процессе сервера: чеки на нём не фискальные
  --device             касса-устройство на линии (так добавляется касса ШТРИХ-М без
                       --emulated; кассы АТОЛ пока всегда эмулируются)
  --connection com|usb|tcp
                       подключение (по умолчанию com для ШТРИХ-М, tcp для АТОЛ и при --ip)
  --com-port N         COM-порт 1-9 (по умолчанию 1)
  --tty PATH           файл устройства порта (по умолчанию /dev/ttyS<N-1> для COM N,
                       /dev/ttyACM<N-1> для USB); "" - снова по умолчанию
  --baud-index N       индекс скорости 0-9: 0 2400, 1 4800, 2 9600, 3 19200, 4 38400,
                       5 57600, 6 115200 (по умолчанию), 7 230400, 8 460800, 9 921600
  --ip ADDR            адрес TCP/IP (четыре числа через точку)
  --ip-port N          порт TCP/IP (по умолчанию 7778 для ШТРИХ-М, 5555 для АТОЛ)
  --width N            ширина чека в символах (0 - по умолчанию)
  --no-check           без печати чека (электронный чек); --check - с печатью
  --password N         пароль кассы (0 - пароль администратора); "-" - из стандартного ввода
  --timeout N          тайм-аут байта на линии, мс (по умолчанию 100)
  --trace on|off       журнал обмена с кассой: logs/shtrih-NUM-ГГГГ-ММ-ДД.log (пароли скрыты)

probe подключается к кассе, ничего на ней не меняя, и печатает модель, заводской номер,
номер и срок ФН, режим и смену (код выхода 0), или почему связи нет (код выхода 1).
detect пробует порты /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM* (или данные PATH) на всех
скоростях и печатает, где отвечает касса, со строкой registrar add для неё; порт, занятый
другой программой, не трогает.

Примеры:
  tamblo-checkd registrar add 2 --com-port 1 --tty /dev/ttyACM0 --baud-index 6
  tamblo-checkd registrar add 3 --ip 192.168.0.50
  tamblo-checkd registrar add 4 --emulated --com-port 4
)";

// Help for the cashier commands. NN runs from 1 to 30, and adding a cashier who is not yet in the
// list needs both --fio and --password.
const char kCashier[] = R"(Использование:
  tamblo-checkd [--data-dir DIR] cashier list [--json]
  tamblo-checkd [--data-dir DIR] cashier set NN [--fio TEXT] [--password N] [--inn N]

NN - номер кассира (строка таблицы кассиров кассы), 1-30. Кассира, которого ещё нет в списке,
команда добавляет (нужны --fio и --password). Служебные записи (пароли администратора кассы)
и номера больше 30 изменить нельзя. Изменённый кассир помечается "Требуется синхронизировать".
Пароль "-" читается из стандартного ввода. Пароли в списке не показываются.
)";

// Help for the goods commands. It gives the CSV field order (code; name; unit; price; stock;
// barcode), the accepted separators and encodings, and the all-or-nothing rule of an import.
const char kGoods[] = R"(Использование:
  tamblo-checkd [--data-dir DIR] goods list [--json]
  tamblo-checkd [--data-dir DIR] goods import FILE.csv [--replace]
  tamblo-checkd [--data-dir DIR] goods clear

Файл: по товару в строке, поля код; наименование; ед.изм.; цена; остаток; штрихкод
(обязательны код и наименование). Разделитель ";" (или табуляция, или ","), поля можно
заключать в кавычки, первая строка с названиями полей пропускается. Кодировка UTF-8 или
Windows-1251. Дробная часть цены и остатка - через запятую или точку.
Загружаются все строки или ни одной; --replace сначала удаляет прежний список.
)";

// Help shared by "receipts list" and "receipt show"; helpText returns it for either group word.
// The default limit shown to the operator is 100.
const char kReceipts[] = R"(Использование:
  tamblo-checkd [--data-dir DIR] receipts list [--date D] [--shift N] [--registrar N]
                                               [--limit N] [--json]
  tamblo-checkd [--data-dir DIR] receipt show NN [--json]

receipts list - пробитые чеки по порядку записи (по умолчанию последние 100; --limit 0 - все);
  --date ДД.ММ.ГГГГ (или ГГГГ-ММ-ДД), --shift - номер смены, --registrar - номер кассы.
receipt show NN - чек с ключом NN (первая колонка списка) с товарами и оплатой.
)";

// Help shared by "reports list" and "export z", returned for both the "reports" and "export" group
// words.
const char kReports[] = R"(Использование:
  tamblo-checkd [--data-dir DIR] reports list [--registrar N] [--json]
  tamblo-checkd [--data-dir DIR] export z NN

reports list - снятые Z-отчёты; NN - ключ отчёта (первая колонка списка).
export z NN - выгрузка смены Z-отчёта NN: файл <касса>_<смена>_<дата>.csv в папке отчётов
  (настройка CatZ), Windows-1251, поля через "|".
)";

// Help for the print journal. It explains to the operator why a document stays unfinished and what
// each settle decision does, both with a running server and without one.
const char kJournal[] = R"(Использование:
  tamblo-checkd [--data-dir DIR] journal list [--json]
  tamblo-checkd [--data-dir DIR] journal settle № printed|not-printed [--document НОМЕР_ФД]

Каждый документ (чек, чек коррекции, Z-отчёт) сервер записывает в журнал печати перед тем, как
касса его закроет, и считает пробитым, только найдя его в ФН. Если касса не ответила, а ФН
нельзя спросить (касса недоступна, в кассе другой ФН, касса сообщила о пробитии, а в ФН другой
документ), запись остаётся незавершённой: вход (файл, отложенный чек, заказ) ждёт, а касса, в
которой этот ФН, не печатает новых документов.

journal list - такие записи: №, вход, касса, ФН, номер последнего документа ФН до закрытия,
  ожидаемая сумма, возраст, состояние и почему запись не решена.
journal settle - решение оператора после сверки с отчётом кассы (по ФН, например отчётом о
  документах за смену): printed - документ пробит (--document - его номер ФД), чек
  записывается и отвечается как пробитый; not-printed - не пробит, запись удаляется, и вход
  печатается заново при следующем опросе. При запущенном сервере решение выполняет он (номер ФД
  сверяется с ФН, если его можно спросить); без сервера решение записывается в базу, и сервер
  завершит вход при запуске.
)";

// Help for polling start and stop, including the automatic retry after an error: first after 30 s,
// then twice as long each time, up to 15 minutes.
const char kPolling[] = R"(Использование: tamblo-checkd [--data-dir DIR] polling start|stop

Запускает или останавливает опрос запущенного сервера (как "Запустить" и "Остановить" в окне
программы). После ошибки, остановившей опрос, tamblo-checkd сам возобновляет его через 30 с
(дальше вдвое дольше, до 15 минут); polling stop отменяет и это.
)";

// Help for the secrets commands. It is the only template: %1 is replaced by the service key file
// path in helpText. The '%s' in the printf example is left alone, because QString::arg replaces
// only a percent sign followed by digits.
const char kSecrets[] = R"(Использование:
  tamblo-checkd [--data-dir DIR] secrets list [--json]
  tamblo-checkd [--data-dir DIR] secrets set NAME
  tamblo-checkd [--data-dir DIR] secrets remove NAME

NAME - ADMIN_PASSWORD (пароль администратора касс, число), CLOUD_PASSWORD (пароль базы данных
облака), UPDATE_PASSWORD (пароль сервера обновлений), HTTP_TOKEN (токен веб-сервера),
MOBILE_TOKEN (токен сервера мобильных касс).
set читает значение из первой строки стандартного ввода (в терминале - без показа на экране),
никогда из командной строки, и хранит его в базе данных зашифрованным ключом вне папки данных
(для службы %1, иначе $TAMBLO_CHECK_KEY_FILE или ключ пользователя).
Значение, записанное в базу данных открытым текстом, не используется: задайте его этой
командой. Переменная окружения TAMBLO_CHECK_<NAME> по-прежнему заменяет сохранённое значение.
Пример: printf '%s\n' "$CLOUD_PASSWORD" | tamblo-checkd secrets set CLOUD_PASSWORD
)";

} // namespace

// Each group word appears in exactly one branch, so the order of the checks does not change the
// result.
QString helpText(const QString& group) {
    if (group == u"journal") {
        return QString::fromUtf8(kJournal);
    }
    if (group == u"polling") {
        return QString::fromUtf8(kPolling);
    }
    if (group == u"status") {
        return QString::fromUtf8(kStatus);
    }
    if (group == u"settings") {
        return QString::fromUtf8(kSettings);
    }
    if (group == u"registrar") {
        return QString::fromUtf8(kRegistrar);
    }
    if (group == u"cashier") {
        return QString::fromUtf8(kCashier);
    }
    if (group == u"goods") {
        return QString::fromUtf8(kGoods);
    }
    // The singular "receipt" reaches the same text, because "receipt show" is documented on that
    // page.
    if (group == u"receipts" || group == u"receipt") {
        return QString::fromUtf8(kReceipts);
    }
    // "export" maps to the reports text, which also documents "export z".
    if (group == u"reports" || group == u"export") {
        return QString::fromUtf8(kReports);
    }
    if (group == u"secrets") {
        // The key file path is looked up on each call rather than stored in the constant, so the
        // text always shows the current path.
        return QString::fromUtf8(kSecrets).arg(secret::serviceKeyFile());
    }
    // Reached by any unmatched name, including an empty one.
    return QString::fromUtf8(kOverview);
}

} // namespace admin
