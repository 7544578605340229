/*
 * Turns a result code of the emulated ATOL registrar into the text the device reports for it. Each
 * known atol_error constant has one fixed Russian message, so a caller can pair any returned code
 * with a readable reason.
 */
#include "fiscal/emulator/atol_errors.h"

namespace atol_error {

QString text(int code) {
    switch (code) {
    case kOk:
        return QStringLiteral("Ошибок нет");
    case kNotConnected:
        return QStringLiteral("Соединение не установлено");
    case kNoConnection:
        return QStringLiteral("нет связи");
    case kBadSettings:
        return QStringLiteral("Неверные настройки связи");
    case kStateFile:
        return QStringLiteral("Ошибка памяти ККТ");
    case kMissingParam:
        return QStringLiteral("Не указан обязательный параметр");
    case kInvalidParam:
        return QStringLiteral("Неверное значение параметра");
    case kNoPaper:
        return QStringLiteral("Нет бумаги");
    case kShiftIsOpen:
        return QStringLiteral("Смена открыта - операция невозможна");
    case kReceiptIsOpen:
        return QStringLiteral("Чек открыт - операция невозможна");
    case kReceiptIsClosed:
        return QStringLiteral("Чек закрыт - операция невозможна");
    case kNoCashier:
        return QStringLiteral("Не зарегистрирован кассир");
    case kStateUnknown:
        return QStringLiteral("Не удалось получить состояние документа");
    case kFiscalStorage:
        return QStringLiteral("Ошибка обмена с фискальным накопителем");
    case kBadCashier:
        return QStringLiteral("Неверные данные кассира");
    case kNoSuchDocument:
        return QStringLiteral("Документ не найден в ФН");
    case kNotFullyPaid:
        return QStringLiteral("Чек оплачен не полностью");
    case kShiftIsExpired:
        return QStringLiteral("Смена превысила 24 часа");
    case kInvalidPassword:
        return QStringLiteral("Неверный пароль");
    case kShiftIsClosed:
        return QStringLiteral("Смена закрыта - операция невозможна");
    // Any code without its own case gets the generic unknown-error text, so the result is never
    // empty. That covers negative codes, codes above 73 and gaps between the listed ones such as 5
    // or 12.
    default:
        return QStringLiteral("Неизвестная ошибка");
    }
}

} // namespace atol_error
