/*
 * Builds the settings window and keeps its grids current. One WindowJobs runner, one
 * SettingsEditor and one TableWatch are made first and handed to the tabs that need them. The main
 * settings tab and the cloud services tab share the editor, so both edit the same record. The nine
 * pages go through window_places::scrollable into a QTabWidget, with a StatusLine under them. The
 * watch's changed signal and the cloud tab's databaseReopened both lead to refresh, and the
 * editor's saved signal is passed on as restartRequested.
 */
#include "ui/settings_window.h"

#include "app/engine.h"
#include "app/window_jobs.h"
#include "db/settings_record.h"
#include "ui/artwork.h"
#include "ui/cashiers_tab.h"
#include "ui/cloud_orders_tab.h"
#include "ui/cloud_services_tab.h"
#include "ui/device_list_tab.h"
#include "ui/goods_tab.h"
#include "ui/main_settings_tab.h"
#include "ui/receipt_history_tab.h"
#include "ui/settings_editor.h"
#include "ui/shift_reports_tab.h"
#include "ui/status_line.h"
#include "ui/table_watch.h"
#include "ui/window_places.h"

#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

// The initializers depend on the class's declaration order: m_jobs reads m_services.engine and
// m_editor takes m_jobs, and the class declares m_db and m_services before m_jobs, m_editor and
// m_watch.
SettingsWindow::SettingsWindow(QSqlDatabase db, SettingsWindowServices services, QWidget* parent)
    : QWidget(parent)
    , m_db(std::move(db))
    , m_services(std::move(services))
    , m_jobs(new WindowJobs(m_services.engine, this))
    , m_editor(new SettingsEditor(m_db, m_jobs, this))
    , m_watch(new TableWatch(m_db, this)) {
    setObjectName(QStringLiteral("TfIni"));
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowIcon(artwork::appIcon());
    // The tabs get this wrapper rather than services.balloon itself, so they may call it without
    // checking; with no balloon set the call does nothing.
    auto balloon = [this](bool error, const QString& title, const QString& text) {
        if (m_services.balloon) {
            m_services.balloon(error, title, text);
        }
    };
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("settingsTabs"));
    m_main = new MainSettingsTab(m_editor, m_jobs, m_services.servers, balloon);
    m_devices = new DeviceListTab(m_db, m_jobs,
                                  m_services.engine ? m_services.engine->steps().zReport : nullptr);
    m_cashiers = new CashiersTab(m_db, m_jobs);
    m_goods = new GoodsTab(m_db, m_jobs);
    m_history = new ReceiptHistoryTab(m_db, ReceiptHistoryTab::Kind::Printed);
    m_queue = new ReceiptHistoryTab(m_db, ReceiptHistoryTab::Kind::Queued);
    m_reports = new ShiftReportsTab(m_db, m_jobs);
    m_cloudServices = new CloudServicesTab(m_editor, m_jobs, m_services.cloud, balloon,
                                           m_services.servers, m_services.connections);
    m_cloudOrders = new CloudOrdersTab(m_jobs, m_services.cloud);
    // Each page scrolls when the window is smaller than what the page needs (a small screen).
    m_tabs->setElideMode(Qt::ElideNone);
    m_tabs->setUsesScrollButtons(true);
    const std::pair<QWidget*, const char*> pages[] = {
        {m_main, "Основные настройки"},
        {m_devices, "Кассы"},
        {m_cashiers, "Кассиры"},
        {m_goods, "Товары"},
        {m_history, "Чеки"},
        {m_queue, "Очередь чеков"},
        {m_reports, "Z-отчёты"},
        {m_cloudServices, "Дополнительные сервисы"},
        {m_cloudOrders, "Заказы в облаке"},
    };
    for (const auto& [page, title] : pages) {
        m_tabs->addTab(window_places::scrollable(page), QString::fromUtf8(title));
    }
    // Whether the cloud orders tab (the last, index kTabCount - 1 = 8) is shown is decided once,
    // from the stored record. Only a visible tab is filled now, and showSettings(9) can still
    // bring it into view later.
    const bool cloudOn = loadSettings(m_db).active_cloud;
    m_tabs->setTabVisible(kTabCount - 1, cloudOn);
    if (cloudOn) {
        m_cloudOrders->refresh();
    }
    m_tabs->setCurrentIndex(0);
    m_status = new StatusLine(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_status);
    resize(1000, 680);
    window_places::keepOnScreen(this);
    connect(m_main, &MainSettingsTab::statusMessage, m_status, &StatusLine::showMessage);
    connect(m_devices, &DeviceListTab::statusMessage, m_status, &StatusLine::showMessage);

    // The record is loaded only after every tab exists, and the editor is left in the view state.
    m_editor->reload();
    connect(m_editor, &SettingsEditor::saved, this, &SettingsWindow::restartRequested);
    connect(m_watch, &TableWatch::changed, this, &SettingsWindow::refresh);
    connect(m_cloudServices, &CloudServicesTab::databaseReopened, this, &SettingsWindow::refresh);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::showSettings(int tab) {
    // Tab numbers start at 1: showSettings(9) shows and selects index 8, the cloud orders tab,
    // even if it was hidden. Zero or any out-of-range number only brings the window forward.
    if (tab >= 1 && tab <= kTabCount) {
        m_tabs->setTabVisible(tab - 1, true);
        m_tabs->setCurrentIndex(tab - 1);
    }
    show();
    raise();
    activateWindow();
}

void SettingsWindow::refresh() {
    m_devices->reload();
    m_cashiers->reload();
    m_goods->reload();
    m_history->refresh();
    m_queue->refresh();
    m_reports->refresh();
    // A reload while editing would replace the operator's unsaved edits with the stored record, so
    // the record is re-read only in the view state.
    if (!m_editor->isEditing()) {
        m_editor->reload();
    }
}

void SettingsWindow::storeTheme(int theme) {
    m_editor->storeTheme(theme);
}
