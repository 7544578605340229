/*
 * Shows the registrar (POS) records in an editable grid, with a connection panel below and a menu
 * of list and device commands. Reads happen on the GUI thread through m_db, which the model loads
 * with loadAllPos. Every write and device command runs as a WindowJobs job on the engine's
 * ServerContext; replies where data may change call reload(), and each reply emits jobFinished.
 * Both cell edits and the panel's "Применить" end in store(), which checks and writes the record
 * in one transaction and moves the row when its logical number changed. The journal note above the
 * grid is recomputed on every reload.
 */
#include "ui/device_list_tab.h"

#include "app/server_status.h"
#include "app/window_jobs.h"
#include "common/number_format.h"
#include "db/pos_rules.h"
#include "db/sql_util.h"
#include "db/transaction.h"
#include "fiscal/device_service.h"
#include "fiscal/emulator/shtrih_admin.h"
#include "fiscal/registrar_connection.h"
#include "fiscal/shtrih_probe.h"
#include "fiscal/wire/shtrih_detect.h"
#include "ui/grid_view.h"
#include "ui/job_lines.h"
#include "ui/lookup_delegate.h"
#include "ui/message_box.h"
#include "ui/number_input.h"
#include "ui/status_line.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using Column = RecordTableModel<PosRecord>::Column;

std::vector<std::pair<int, QString>> taxSystems(const QSqlDatabase& db) {
    std::vector<std::pair<int, QString>> list;
    QSqlQuery q(db);
    // If the query fails the list is empty, and the tax column then shows bare codes.
    if (q.exec(QStringLiteral(R"(SELECT "code", "naim" FROM "typetax" ORDER BY "nn")"))) {
        while (q.next()) {
            list.emplace_back(q.value(0).toInt(), q.value(1).toString());
        }
    }
    return list;
}

QString lookupName(const std::vector<std::pair<int, QString>>& list, int code) {
    for (const auto& [c, name] : list) {
        if (c == code) {
            return name;
        }
    }
    // A code missing from the list shows as its number (code 5 with no row shows "5"); code 0
    // shows blank.
    return code == 0 ? QString() : QString::number(code);
}

QString number(qint64 value) {
    // Zero numbers (unset INN, ФН and so on) show as empty cells.
    return value == 0 ? QString() : QString::number(value);
}

// Stores record in place of the record previousNum (a changed logical number moves the row).
QString storePos(ServerContext& ctx, const PosRecord& record, int previousNum) {
    // Validation comes first; its messages are joined with spaces into one error.
    const QStringList problems = checkPosRecord(record);
    if (!problems.isEmpty()) {
        return problems.join(u' ');
    }
    Transaction tx(ctx.sql());
    if (!tx.isActive()) {
        return tx.error();
    }
    // If the number changes from 2 to 5 and a record 5 exists, the store is refused. If 5 is free,
    // record 5 is saved and record 2 deleted, both inside the one transaction.
    if (record.num != previousNum && findPos(ctx.sql(), record.num)) {
        return QStringLiteral("Касса с номером %1 уже есть в списке").arg(record.num);
    }
    if (!savePos(ctx.sql(), record) ||
        (record.num != previousNum && !deletePos(ctx.sql(), previousNum)) || !tx.commit()) {
        // Any failed step returns before commit is reached.
        return QStringLiteral("ошибка базы данных");
    }
    return {};
}

} // namespace

DeviceListTab::DeviceListTab(QSqlDatabase db, WindowJobs* jobs, ZReport zReport, QWidget* parent)
    : QWidget(parent)
    , m_db(std::move(db))
    , m_jobs(jobs)
    , m_zReport(std::move(zReport)) {
    const auto taxes = taxSystems(m_db);
    // The INN, manufacturer number, ФН and ФН date columns have no setter here. Setters return
    // whether the value is accepted.
    std::vector<Column> columns = {
        {QStringLiteral("Номер лог.устройства"), [](const PosRecord& r) { return r.num; },
         [](PosRecord& r, const QVariant& v) {
             // The number is assigned even when rejected. "abc" and "0" both return false, since a
             // number must parse and be above zero.
             bool ok = false;
             const int num = v.toInt(&ok);
             r.num = num;
             return ok && num > 0;
         }},
        {QStringLiteral("Наименование устройства"),
         [](const PosRecord& r) { return r.NaimLogical; },
         [](PosRecord& r, const QVariant& v) {
             r.NaimLogical = v.toString();
             return true;
         }},
        {QStringLiteral("ИНН"), [](const PosRecord& r) { return number(r.INN); }},
        {QStringLiteral("Наименование ООО или ИП"), [](const PosRecord& r) { return r.Naim_Org; },
         [](PosRecord& r, const QVariant& v) {
             r.Naim_Org = v.toString();
             return true;
         }},
        {QStringLiteral("Зав. ном. производителя"),
         [](const PosRecord& r) { return number(r.NumProizv); }},
        {QStringLiteral("№ ФН"), [](const PosRecord& r) { return number(r.FN); }},
        {QStringLiteral("Срок действия ФН"),
         [](const PosRecord& r) {
             return r.FNDATE.isValid() ? fmt::formatDate(r.FNDATE) : QString();
         }},
        {QStringLiteral("Система налогооблажения"),
         [taxes](const PosRecord& r) { return lookupName(taxes, r.taxType); },
         [](PosRecord& r, const QVariant& v) {
             r.taxType = v.toInt();
             return true;
         }},
        {QStringLiteral("Без чека"), [](const PosRecord& r) { return r.noCheck; },
         [](PosRecord& r, const QVariant& v) {
             r.noCheck = v.toBool();
             return true;
         },
         true},
    };
    // The loader captures its own copy of the connection handle rather than the tab.
    QSqlDatabase readDb = m_db;
    m_model = new RecordTableModel<PosRecord>(
        std::move(columns), [readDb] { return loadAllPos(readDb); }, this);
    // Passing before.num lets storePos move the row when the number cell itself was edited.
    m_model->onEdit = [this](int, const PosRecord& before, const PosRecord& after) {
        store(after, before.num);
    };

    auto* layout = new QVBoxLayout(this);
    m_menu = new QMenuBar;
    m_menu->setNativeMenuBar(false);
    auto addAction = [this](QMenu* menu, const QString& text, const QString& name, auto slot) {
        // With no menu, the action goes on the menu bar itself.
        QAction* action = menu ? menu->addAction(text) : m_menu->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    addAction(nullptr, QStringLiteral("Добавить"), QStringLiteral("actionAdd"),
              &DeviceListTab::addRecord);
    addAction(nullptr, QStringLiteral("Сохранить"), QStringLiteral("actionSave"),
              &DeviceListTab::applyPanel);
    addAction(nullptr, QStringLiteral("Очистить"), QStringLiteral("actionClear"),
              &DeviceListTab::clearAll);
    QMenu* service = m_menu->addMenu(QStringLiteral("Обслуживание"));
    service->setObjectName(QStringLiteral("menuService"));
    addAction(service, QStringLiteral("&X - отчёт"), QStringLiteral("actionXReport"),
              [this] { this->service(QStringLiteral("X-отчёт"), printXReportFromList); });
    // The Z-report item does nothing unless the constructor was given a command.
    addAction(service, QStringLiteral("&Z - отчёт"), QStringLiteral("actionZReport"), [this] {
        if (m_zReport) {
            this->service(QStringLiteral("Z-отчёт"), m_zReport);
        }
    });
    service->addSeparator();
    addAction(
        service, QStringLiteral("Продолжить печать"), QStringLiteral("actionContinue"),
        [this] { this->service(QStringLiteral("Продолжить печать"), continuePrintFromList); });
    addAction(service, QStringLiteral("Аннулировать"), QStringLiteral("actionCancel"), [this] {
        // Wraps the call to fit the service command signature; the function's result is not used.
        this->service(QStringLiteral("Аннулировать"),
                      [](ServerContext& ctx, int num) { cancelReceiptFromList(ctx, num); });
    });
    addAction(service, QStringLiteral("Свойства"), QStringLiteral("actionProperties"),
              &DeviceListTab::showProperties);
    service->addSeparator();
    addAction(service, QStringLiteral("Заполнить"), QStringLiteral("actionFill"),
              &DeviceListTab::fill);
    addAction(service, QStringLiteral("Найти кассы"), QStringLiteral("actionDetect"),
              &DeviceListTab::detect);
    layout->setMenuBar(m_menu);

    // A registrar that prints nothing new must say so where its record is edited.
    m_journalNote = new StatusLine;
    m_journalNote->setObjectName(QStringLiteral("journalNote"));
    layout->addWidget(m_journalNote);
    showJournalNote();

    m_grid = makeGrid(m_model, QStringLiteral("posGrid"), true, 3);
    // Columns 0 and 7 are the logical number and the tax system, as ordered in columns above.
    m_grid->setItemDelegateForColumn(0,
                                     new number_input::Delegate(number_input::Kind::Whole, m_grid));
    m_grid->setItemDelegateForColumn(7, new LookupDelegate(taxes, m_grid));
    layout->addWidget(m_grid, 1);

    auto* panel = new QGroupBox(QStringLiteral("Подключение"));
    panel->setObjectName(QStringLiteral("connectionPanel"));
    auto* form = new QFormLayout(panel);
    m_make = new QComboBox;
    m_make->setObjectName(QStringLiteral("type_pos"));
    // Each item carries its code as data, so showPanel selects and applyPanel reads by code, not
    // by position.
    for (int make : {1, 2}) {
        m_make->addItem(posMakeName(make), make);
    }
    m_connection = new QComboBox;
    m_connection->setObjectName(QStringLiteral("type_connect"));
    for (int kind : {1, 2, 3}) {
        m_connection->addItem(posConnectionName(kind), kind);
    }
    m_comPort = new QComboBox;
    m_comPort->setObjectName(QStringLiteral("COM_port"));
    for (int port = 1; port <= kMaxComPort; ++port) {
        m_comPort->addItem(QStringLiteral("COM%1").arg(port), port);
    }
    m_baudRate = new QComboBox;
    m_baudRate->setObjectName(QStringLiteral("COM_BAUDRATE"));
    for (int index = 0; index <= kMaxBaudRateIndex; ++index) {
        m_baudRate->addItem(posBaudRateText(index), index);
    }
    m_address = new QLineEdit;
    m_address->setObjectName(QStringLiteral("IPADDRESS"));
    m_address->setInputMask(QStringLiteral("###.###.###.###;_"));
    m_address->setMaxLength(15);
    m_port = new QSpinBox;
    m_port->setObjectName(QStringLiteral("IPPORT"));
    m_port->setRange(0, 65535);
    m_port->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_emulated = new QComboBox;
    m_emulated->setObjectName(QStringLiteral("emulated"));
    m_emulated->addItem(QStringLiteral("Устройство"), false);
    // The panel stays narrow: the note under the choice says what the emulator is.
    m_emulated->addItem(QStringLiteral("Эмулятор"), true);
    m_devicePath = new QLineEdit;
    m_devicePath->setObjectName(QStringLiteral("devicePath"));
    m_devicePath->setPlaceholderText(QStringLiteral("/dev/ttyS0 для COM1"));
    m_kindNote = new QLabel;
    m_kindNote->setObjectName(QStringLiteral("kindNote"));
    m_kindNote->setStyleSheet(QStringLiteral("color: #c00000"));
    auto* apply = new QPushButton(QStringLiteral("Применить"));
    apply->setObjectName(QStringLiteral("apply"));
    connect(apply, &QPushButton::clicked, this, &DeviceListTab::applyPanel);
    auto* probe = new QPushButton(QStringLiteral("Проверить связь"));
    probe->setObjectName(QStringLiteral("probe"));
    connect(probe, &QPushButton::clicked, this, &DeviceListTab::probe);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(probe);
    buttons->addWidget(apply);
    buttons->addStretch();
    form->addRow(QStringLiteral("Касса:"), m_emulated);
    form->addRow(QString(), m_kindNote);
    form->addRow(QStringLiteral("Производитель:"), m_make);
    form->addRow(QStringLiteral("Тип подключения:"), m_connection);
    form->addRow(QStringLiteral("COM порт:"), m_comPort);
    form->addRow(QStringLiteral("Файл порта:"), m_devicePath);
    form->addRow(QStringLiteral("Скорость:"), m_baudRate);
    form->addRow(QStringLiteral("Адрес TCP/IP:"), m_address);
    form->addRow(QStringLiteral("Порт:"), m_port);
    form->addRow(QString(), buttons);
    layout->addWidget(panel);
    // The panel follows the grid's current row. Selecting row 0 at once fills it when the tab
    // opens with records.
    onCurrentRow(m_grid, this, [this](int row) { showPanel(row); });
    if (m_model->rowCount() > 0) {
        m_grid->setCurrentIndex(m_model->index(0, 0));
    }
}

const PosRecord* DeviceListTab::current() const {
    // Callers treat null as no current record.
    return m_model->at(m_grid->currentIndex().row());
}

void DeviceListTab::showJournalNote() {
    // Only the undecided documents are filled into the status, so journalWarnings can be reused
    // for this tab. This reads every record through the GUI connection.
    ServerStatus status;
    status.undecided = undecidedDocuments(m_db, loadAllPos(m_db));
    QStringList lines;
    for (const HealthWarning& w : journalWarnings(status)) {
        lines << w.text;
    }
    m_journalNote->showAlert(lines.join(u'\n'));
    m_journalNote->setVisible(!lines.isEmpty());
}

void DeviceListTab::reload() {
    // The row index is kept, not the record. After records change, the panel shows whatever now
    // sits at that index; an out-of-range index leaves the panel as it was.
    const int row = m_grid->currentIndex().row();
    m_model->reload();
    showJournalNote();
    if (row >= 0 && row < m_model->rowCount()) {
        showPanel(row);
    }
}

void DeviceListTab::showPanel(int row) {
    const PosRecord* pos = m_model->at(row);
    if (!pos) {
        return;
    }
    // A value not in the list makes findData return -1, which clears the box; applyPanel then
    // reads invalid data, which toInt turns into 0.
    auto choose = [](QComboBox* box, int value) { box->setCurrentIndex(box->findData(value)); };
    choose(m_make, pos->type_pos);
    choose(m_connection, pos->type_connect);
    choose(m_comPort, pos->COM_port);
    choose(m_baudRate, pos->COM_BAUDRATE);
    m_address->setText(pos->IPADDRESS);
    m_port->setValue(pos->IPPORT);
    m_emulated->setCurrentIndex(m_emulated->findData(pos->emulated));
    m_devicePath->setText(pos->devicePath);
    m_kindNote->setText(pos->emulated ? QStringLiteral("Эмулятор: ") + kEmulatedRegistrar
                                      : QString());
}

void DeviceListTab::store(const PosRecord& record, int previousNum) {
    // The job returns the error text, and failures are reported only by a log line. The reply
    // reloads either way, so a refused edit returns the grid to what is stored.
    m_jobs->run<QString>(
        [record, previousNum](ServerContext& ctx) {
            const QString error = storePos(ctx, record, previousNum);
            if (!error.isEmpty()) {
                ctx.logLine(QStringLiteral("Не удалось записать кассу № %1 - %2")
                                .arg(record.num)
                                .arg(error));
            }
            return error;
        },
        [this](const JobReply<QString>&) {
            // The print paths read the registrar record for every receipt, so the change
            // holds from the next one; its identity is read again at the next start.
            reload();
            emit jobFinished();
        });
}

void DeviceListTab::applyPanel() {
    const PosRecord* pos = current();
    if (!pos) {
        return;
    }
    // Only the connection fields are replaced. The number is passed as its own previous number, so
    // the row never moves from here.
    PosRecord record = *pos;
    record.type_pos = m_make->currentData().toInt();
    record.type_connect = m_connection->currentData().toInt();
    record.COM_port = m_comPort->currentData().toInt();
    record.COM_BAUDRATE = m_baudRate->currentData().toInt();
    // The mask leaves blanks in parts not typed in full.
    record.IPADDRESS = m_address->text().remove(u' ');
    if (record.IPADDRESS == QLatin1String("...")) {
        record.IPADDRESS.clear();
    }
    record.IPPORT = m_port->value();
    record.emulated = m_emulated->currentData().toBool();
    record.devicePath = m_devicePath->text().trimmed();
    store(record, record.num);
}

void DeviceListTab::addRecord() {
    m_jobs->run<int>(
        [](ServerContext& ctx) {
            // New records get fixed defaults and the next free logical number.
            PosRecord record;
            record.num = nextPosNum(ctx.sql());
            record.type_pos = 1;
            record.type_connect = 1;
            record.COM_port = 1;
            record.COM_BAUDRATE = 6;
            if (!savePos(ctx.sql(), record)) {
                ctx.logLine(QStringLiteral("Не удалось добавить кассу № %1").arg(record.num));
                // Zero marks the failure for the reply, and no row is then selected.
                return 0;
            }
            return record.num;
        },
        [this](const JobReply<int>& reply) {
            reload();
            const int num = reply.ok() ? *reply.value : 0;
            for (int row = 0; row < m_model->rowCount(); ++row) {
                if (num != 0 && m_model->at(row)->num == num) {
                    // Column 1 is selected so that the new device's name can be typed at once.
                    m_grid->setCurrentIndex(m_model->index(row, 1));
                }
            }
            emit jobFinished();
        });
}

void DeviceListTab::clearAll() {
    const int count = m_model->rowCount();
    // An empty list does nothing. Otherwise the operator confirms, seeing how many records will
    // go.
    if (count == 0 ||
        !message_box::ask(
            this, QStringLiteral("Очистить"),
            QStringLiteral("Удалить все кассы из списка? Будет удалено записей: %1.").arg(count))) {
        return;
    }
    m_jobs->run<bool>(
        [](ServerContext& ctx) {
            QString error;
            const bool ok =
                sqlutil::exec(ctx.sql(), QStringLiteral(R"(DELETE FROM "POS")"), &error);
            ctx.logLine(ok ? QStringLiteral("Список касс очищен")
                           : QStringLiteral("Не удалось очистить список касс - ") + error);
            return ok;
        },
        [this](const JobReply<bool>&) {
            reload();
            emit jobFinished();
        });
}

void DeviceListTab::fill() {
    m_jobs->run<QStringList>([](ServerContext& ctx) { return fillDeviceList(ctx); },
                             [this](const JobReply<QStringList>& reply) {
                                 reload();
                                 // The job's own failure shows as one error box. Each warning
                                 // fillDeviceList returns gets a box of its own.
                                 if (!reply.ok()) {
                                     message_box::show(this, QMessageBox::Critical, {},
                                                       reply.error);
                                 } else {
                                     for (const QString& warning : *reply.value) {
                                         message_box::show(this, QMessageBox::Warning, {}, warning);
                                     }
                                 }
                                 emit jobFinished();
                             });
}

void DeviceListTab::probe() {
    const PosRecord* pos = current();
    if (!pos) {
        return;
    }
    // The number and name are copied now, so the reply does not depend on the grid's state when it
    // arrives.
    const int num = pos->num;
    const QString name = pos->NaimLogical;
    m_jobs->run<ShtrihProbe>(
        [num](ServerContext& ctx) { return probeShtrihRegistrar(ctx, num); },
        [this, num, name](const JobReply<ShtrihProbe>& reply) {
            const QString title = QStringLiteral("Проверить связь");
            if (!reply.ok()) {
                message_box::show(this, QMessageBox::Critical, title, reply.error);
            } else {
                message_box::show(
                    this, reply.value->reached ? QMessageBox::Information : QMessageBox::Warning,
                    title, reply.value->text(num, name));
            }
            emit jobFinished();
        });
}

void DeviceListTab::detect() {
    // Ports held by another program are left alone; the registrars of this server are free
    // while the job runs (the engine runs one job at a time).
    m_jobs->run<QString>(
        [](ServerContext& ctx) {
            // The report is also given the next free logical number.
            return detectReport(detectShtrihRegistrars(serialDeviceFiles(), ctx.adminPassword()),
                                nextPosNum(ctx.sql()));
        },
        [this](const JobReply<QString>& reply) {
            message_box::show(this, reply.ok() ? QMessageBox::Information : QMessageBox::Critical,
                              QStringLiteral("Найти кассы"),
                              reply.ok() ? *reply.value : reply.error);
            emit jobFinished();
        });
}

void DeviceListTab::service(const QString& what, std::function<void(ServerContext&, int)> command) {
    const PosRecord* pos = current();
    if (!pos) {
        return;
    }
    const int num = pos->num;
    m_jobs->run<QStringList>(
        [command, num](ServerContext& ctx) {
            // JobLines collects the log lines written while the command runs; the reply judges
            // success by them alone.
            JobLines lines(ctx.log);
            command(ctx, num);
            return lines.lines();
        },
        [this, what](const JobReply<QStringList>& reply) {
            if (!reply.ok()) {
                emit statusMessage(what + QStringLiteral(": ") + reply.error, true);
                message_box::show(this, QMessageBox::Critical, what, reply.error);
            } else {
                // The commands tell how they went by their log lines alone.
                const QStringList& lines = *reply.value;
                // A line that starts with "Не смогли" or contains "Ошибка" marks the command as
                // failed. For example, lines "A" and "B" give the status "what: A · B", and no
                // lines give "what: выполнено".
                const bool failed = std::any_of(lines.begin(), lines.end(), [](const QString& l) {
                    return l.startsWith(QStringLiteral("Не смогли")) ||
                           l.contains(QStringLiteral("Ошибка"));
                });
                emit statusMessage(what + QStringLiteral(": ") +
                                       (lines.isEmpty() ? QStringLiteral("выполнено")
                                                        : lines.join(QStringLiteral(" · "))),
                                   failed);
            }
            emit jobFinished();
        },
        num);
}

void DeviceListTab::showProperties() {
    const PosRecord* pos = current();
    if (!pos) {
        return;
    }
    const int num = pos->num;
    // The emulated driver has no settings window of its own: the device's state is shown here.
    m_jobs->run<QString>(
        [num](ServerContext& ctx) {
            // An empty result means no box: the driver's properties call returned false, or no
            // emulator state was found for this number.
            if (!showDriverProperties(ctx, num)) {
                return QString();
            }
            const auto status =
                shtrih_emu::status(QDir(ctx.dataDir).filePath(QStringLiteral("registrars")), num);
            if (!status) {
                return QString();
            }
            const QJsonObject& s = *status;
            return QStringList{
                QStringLiteral("Логическое устройство: %1").arg(num),
                QStringLiteral("Наименование: ") + s.value(QStringLiteral("name")).toString(),
                QStringLiteral("COM порт: COM%1").arg(s.value(QStringLiteral("comPort")).toInt()),
                QStringLiteral("Режим: ") + s.value(QStringLiteral("modeDescription")).toString(),
                QStringLiteral("Смена: %1 (%2)")
                    .arg(s.value(QStringLiteral("shiftNumber")).toInt())
                    .arg(s.value(QStringLiteral("shiftOpen")).toBool() ? QStringLiteral("открыта")
                                                                       : QStringLiteral("закрыта")),
                QStringLiteral("Бумага: ") + s.value(QStringLiteral("paper")).toString(),
                QStringLiteral("ФН: ") + s.value(QStringLiteral("fiscalStorage")).toString(),
                QStringLiteral("Срок действия ФН: ") +
                    s.value(QStringLiteral("fnExpiry")).toString(),
                QStringLiteral("Ширина ленты: %1")
                    .arg(s.value(QStringLiteral("printWidth")).toInt()),
            }
                .join(u'\n');
        },
        [this](const JobReply<QString>& reply) {
            if (!reply.ok()) {
                message_box::show(this, QMessageBox::Critical, QStringLiteral("Свойства"),
                                  reply.error);
            } else if (!reply.value->isEmpty()) {
                message_box::show(this, QMessageBox::Information, QStringLiteral("Свойства"),
                                  *reply.value);
            }
            emit jobFinished();
        });
}
