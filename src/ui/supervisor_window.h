#pragma once

#include "exchange/supervisor_outcome.h"
#include "exchange/supervisor_service.h"

#include <QSqlDatabase>
#include <QWidget>
#include <functional>
#include <optional>

class Engine;
class QAbstractButton;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QTableView;
class ReceiptGrid;
class ReceiptLinesModel;
class StatusLine;
class WindowJobs;
class TfGoods;
class TfVvod;
struct ServerContext;

// `TfPOS`, the supervisor window ("Супервизор"): the operator's manual cash desk. Choosers of
// registrar, cashier and section, "Учитывать НДС", receipt type and payment kind; the receipt
// grid; the tab "Регистрация" (contact, amount received, total, change, the ringing-up and
// service buttons) and the tab "Отчёты". F5 opens the goods picker.
//
// Every registrar action is posted to the engine as one job with a copy of what it needs (the
// window never calls a driver and never waits); the button that started it stays disabled, and
// while a receipt is rung up the receipt cannot be edited, until the job reports back. What an
// action came to (the lines it wrote to the monitor log) shows in the status line at the foot
// of the window; failures also in a message box. Choosers
// are reset each time the window is shown; the receipt, contact and amount received survive
// hiding. Closing the window hides it.
//
// GUI thread only. It reads registrars and cashiers through the GUI thread's connection; the
// picker and amount dialog are the program's own, which outlive it.
class TfPOS : public QWidget {
    Q_OBJECT
public:
    TfPOS(Engine* engine, QSqlDatabase db, TfGoods* picker, TfVvod* amount,
          QWidget* parent = nullptr);
    ~TfPOS() override;

    ReceiptLinesModel* receipt() const { return m_receipt; }
    QTableView* grid() const;
    // What the last registrar action came to.
    StatusLine* statusLine() const { return m_status; }
    // Makes the window visible and brings it to the front (the tray item "Супервизор").
    void showSupervisor();
    // Refreshes "Сумма чека:" and "Сдача:" from the total and the text of "Получено:".
    void rachet_sdachi();
    // Whether a registrar action is under way.
    bool isBusy() const { return m_running > 0; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    using Work = std::function<DeskOutcome(ServerContext&)>;

    void buildChoosers(QVBoxLayout* root);
    void buildRegistration(QTabWidget* tabs);
    void buildReports(QTabWidget* tabs);
    QPushButton* addButton(const QString& text, const QString& name);
    void resetChoosers();
    void showVatColumn();
    int currentRegistrar() const;
    int currentCashier() const;
    int currentCheckType() const;

    void openPicker();
    void deleteLine();
    void clearReceipt();
    // The receipt on the table is no longer the undecided attempt m_pendingEntry names.
    void dropPendingLink();
    void printReceipt();
    void receiptPrinted(const DeskOutcome& outcome);
    void runService(QObject* starter, DeskService service, Money amount = Money());
    void runZReport(QPushButton* starter);
    void askCash(QPushButton* starter, DeskService service);
    // Posts work and disables starter (a button or an action) until done has run.
    void start(QObject* starter, const QString& caption, Work work,
               std::function<void(const DeskOutcome&)> done);
    void report(const QString& caption, const DeskOutcome& outcome);
    // The outcome in the status line: the lines the action logged, else its message.
    void showStatus(const QString& caption, const DeskOutcome& outcome, const QStringList& lines);
    void lockReceipt(bool locked);

    Engine* m_engine;
    QSqlDatabase m_db;
    TfGoods* m_picker;
    TfVvod* m_amount;
    WindowJobs* m_jobs;
    ReceiptLinesModel* m_receipt;
    ReceiptGrid* m_grid = nullptr;
    int m_running = 0;
    // A receipt whose fate the fiscal storage could not tell yet: the next attempt names it.
    std::optional<qint64> m_pendingEntry;
    bool m_printing = false; // a print of the table's receipt is under way

    QComboBox* m_registrars = nullptr;
    QComboBox* m_cashiers = nullptr;
    QComboBox* m_sections = nullptr;
    QCheckBox* m_vat = nullptr;
    QButtonGroup* m_types = nullptr;
    QButtonGroup* m_payments = nullptr;
    QLineEdit* m_contact = nullptr;
    QLineEdit* m_received = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_change = nullptr;
    QPushButton* m_pick = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_clear = nullptr;
    QAction* m_cashierReport = nullptr;
    StatusLine* m_status = nullptr;
};
