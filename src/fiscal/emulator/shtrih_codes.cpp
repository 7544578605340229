/*
 * Turns the emulated registrar's numeric result codes, receipt types and modes into the Russian
 * texts that the driver reports and the tape prints. Each function is a pure lookup over a table
 * built on first use. A value outside its table gives an empty QString rather than an error, so
 * callers can test isEmpty(). modeDescription adds the open document's kind only for mode 8, and
 * only when that kind is 0 to 3.
 */
#include "fiscal/emulator/shtrih_codes.h"

#include <QHash>

namespace shtrih_emu {

// The hash is built once, on the first call. QHash::value returns a default-constructed, empty
// QString for any code not listed, such as 4 or 200, and that empty text is what the header calls
// a code the driver does not know.
QString resultText(int resultCode) {
    // The texts the system's own code table uses where it knows a code, the registrar's
    // wording for the others.
    static const QHash<int, QString> kTexts = {
        {-1, QStringLiteral("Нет связи")},
        {0, QStringLiteral("Ошибок нет")},
        {1, QStringLiteral("Неизвестная команда, неверный формат посылки или неизвестные "
                           "параметры")},
        {2, QStringLiteral("Неверное состояние ФН")},
        {3, QStringLiteral("Ошибка ФН")},
        {5, QStringLiteral("Закончен срок эксплуатации ФН")},
        {6, QStringLiteral("Архив ФН переполнен")},
        {7, QStringLiteral("Неверные дата и/или время")},
        {8, QStringLiteral("Нет запрошенных данных")},
        {22, QStringLiteral("Продолжительность смены более 24 часов")},
        {51, QStringLiteral("Некорректные параметры в команде")},
        {55, QStringLiteral("Команда не поддерживается в данной реализации ФР")},
        {56, QStringLiteral("Ошибка в ПЗУ")},
        // Its first letter is the Latin capital C, as the registrar spells it.
        {69, QStringLiteral("Cумма всех типов оплаты меньше итога чека")},
        {70, QStringLiteral("Не хватает наличности в кассе")},
        {74, QStringLiteral("Открыт чек - операция невозможна")},
        {78, QStringLiteral("Смена превысила 24 часа")},
        {79, QStringLiteral("Неверный пароль кассира.Синхронизируйте кассиров с ФР.")},
        {80, QStringLiteral("Идет печать предыдущей команды")},
        {85, QStringLiteral("Чек закрыт - операция невозможна")},
        {88, QStringLiteral("Ожидание команды продолжения печати")},
        {89, QStringLiteral("Документ открыт другим кассиром")},
        {107, QStringLiteral("Нет чековой ленты")},
        {113, QStringLiteral("Ошибка отрезчика")},
        {114, QStringLiteral("Команда не поддерживается в данном подрежиме")},
        {115, QStringLiteral("Команда не поддерживается в данном режиме")},
        {116, QStringLiteral("Ошибка ОЗУ")},
        {121, QStringLiteral("Ошибка часов")},
        {142, QStringLiteral("Нулевой итог чека")},
        {192, QStringLiteral("Контроль даты и времени (подтвердите дату и время)")},
    };
    return kTexts.value(resultCode);
}

// Values 0 to 3 map to the four tape headings in the header's order. Any other value, negative
// ones included, gives an empty string, which the caller has to handle before printing.
QString checkTypeTitle(int checkType) {
    switch (checkType) {
    case 0:
        return QStringLiteral("ПРИХОД");
    case 1:
        return QStringLiteral("РАСХОД");
    case 2:
        return QStringLiteral("ВОЗВРАТ ПРИХОДА");
    case 3:
        return QStringLiteral("ВОЗВРАТ РАСХОДА");
    default:
        return QString();
    }
}

// The array is indexed directly by mode, so the range test below must come before any lookup.
// Without it, mode 16 or -1 would read outside the sixteen entries.
QString modeDescription(int mode, int documentType) {
    static const QString kTexts[] = {
        QStringLiteral("Принтер в рабочем режиме"),
        QStringLiteral("Выдача данных"),
        QStringLiteral("Открытая смена, 24 часа не кончились"),
        QStringLiteral("Открытая смена, 24 часа кончились"),
        QStringLiteral("Закрытая смена"),
        QStringLiteral("Блокировка по неправильному паролю налогового инспектора"),
        QStringLiteral("Ожидание подтверждения ввода даты"),
        QStringLiteral("Разрешение изменения положения десятичной точки"),
        QStringLiteral("Открытый документ"),
        QStringLiteral("Режим разрешения технологического обнуления"),
        QStringLiteral("Тестовый прогон"),
        QStringLiteral("Печать полного фискального отчета"),
        QStringLiteral("Печать длинного отчета"),
        QStringLiteral("Работа с фискальным подкладным документом"),
        QStringLiteral("Печать подкладного документа"),
        QStringLiteral("Фискальный подкладной документ сформирован"),
    };
    if (mode < 0 || mode > 15)
        return QString();
    // For mode 8 with documentType 2, the result is the open-document text, ": " and the third
    // kind. With the default -1, or any value above 3, it falls through to the plain mode 8 text.
    if (mode == 8) {
        static const QString kKinds[] = {
            QStringLiteral("продажа"),
            QStringLiteral("покупка"),
            QStringLiteral("возврат продажи"),
            QStringLiteral("возврат покупки"),
        };
        if (documentType >= 0 && documentType <= 3)
            return kTexts[8] + QStringLiteral(": ") + kKinds[documentType];
    }
    return kTexts[mode];
}

} // namespace shtrih_emu
