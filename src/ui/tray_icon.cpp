/*
 * Builds the tray icon and its context menu and turns each menu choice into a signal, leaving the
 * action to the owner. Plain items are wired straight to their signals; the three theme items
 * share an action group whose ticks setTheme writes and checkedTheme reads, without emitting
 * anything. The menu has no Qt parent and is deleted by the destructor, while the icon and the
 * group are children of this object. Balloons go through the icon and are echoed by balloonShown.
 */
#include "ui/tray_icon.h"

#include "ui/artwork.h"
#include "ui/themes.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent)
    , m_menu(new QMenu)
    , m_icon(new QSystemTrayIcon(artwork::appIcon(), this))
    , m_themeGroup(new QActionGroup(this)) {
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_menu->addAction(QStringLiteral("&Монитор"), this, &TrayIcon::showMonitorRequested)
        ->setObjectName(QStringLiteral("actionShowMonitor"));
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("&Запустить"), this, &TrayIcon::startServiceRequested)
        ->setObjectName(QStringLiteral("actionStartService"));
    m_menu->addAction(QStringLiteral("Остановить"), this, &TrayIcon::stopServiceRequested)
        ->setObjectName(QStringLiteral("actionStopService"));
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Супервизор"), this, &TrayIcon::showSupervisorRequested)
        ->setObjectName(QStringLiteral("actionShowSupervisor"));
    m_menu->addAction(QStringLiteral("&Настройки"), this, &TrayIcon::showSettingsRequested)
        ->setObjectName(QStringLiteral("actionShowSettings"));
    m_menu->addSeparator();

    // ExclusiveOptional lets the group hold no ticked item, which setTheme needs for a value
    // outside the three themes; the price is that a click could untick the ticked item, which the
    // lambda in addThemeItem undoes.
    m_themeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    addThemeItem(QStringLiteral("Системная тема"), themes::kSystem);
    addThemeItem(QStringLiteral("Светлая тема"), themes::kLight);
    addThemeItem(QStringLiteral("Тёмная тема"), themes::kDark);
    m_menu->addSeparator();

    m_menu->addAction(QStringLiteral("&Выход"), this, &TrayIcon::exitRequested)
        ->setObjectName(QStringLiteral("actionExit"));
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("&О программе"), this, &TrayIcon::showAboutRequested)
        ->setObjectName(QStringLiteral("actionShowAbout"));
    // Kept in a member because offerUpdate has to make this item visible later.
    m_downloadUpdate = m_menu->addAction(QStringLiteral("Скачать обновление"), this,
                                         &TrayIcon::downloadUpdateRequested);
    m_downloadUpdate->setObjectName(QStringLiteral("actionDownloadUpdate"));
    m_downloadUpdate->setVisible(false);
    m_menu->addAction(QStringLiteral("&Тех.поддержка"), this, &TrayIcon::supportRequested)
        ->setObjectName(QStringLiteral("actionSupport"));

    m_icon->setContextMenu(m_menu);
    // Until the first tick sets the hint.
    m_icon->setToolTip(QApplication::applicationDisplayName());
}

// QSystemTrayIcon does not own its menu.
TrayIcon::~TrayIcon() {
    delete m_menu;
}

bool TrayIcon::isAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QAction* TrayIcon::addThemeItem(const QString& text, int theme) {
    QAction* action = m_menu->addAction(text);
    // The name carries the theme number: kDark, which is 2, gives "actionTheme2".
    action->setObjectName(QStringLiteral("actionTheme%1").arg(theme));
    action->setCheckable(true);
    // setTheme and checkedTheme find the theme through this data, not through the item's place in
    // the menu.
    action->setData(theme);
    m_themeGroup->addAction(action);
    // triggered, not toggled: ticking at start-up must not store the theme again.
    connect(action, &QAction::triggered, this, [this, action, theme] {
        action->setChecked(true); // choosing the ticked item again keeps it ticked
        emit themeChosen(theme);
    });
    return action;
}

void TrayIcon::show() {
    m_icon->show();
}

void TrayIcon::hide() {
    m_icon->hide();
}

QString TrayIcon::hint() const {
    return m_icon->toolTip();
}

void TrayIcon::setHint(const QString& hint) {
    QString text = hint;
    // Pairs are replaced before lone carriage returns; the other order would turn "a\r\nb" into
    // "a\n\nb", an empty line in the tooltip.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_icon->setToolTip(text);
}

void TrayIcon::setTheme(int theme) {
    // setChecked emits no triggered, so ticking here never fires themeChosen.
    for (QAction* action : m_themeGroup->actions()) {
        action->setChecked(action->data().toInt() == theme);
    }
}

int TrayIcon::checkedTheme() const {
    QAction* checked = m_themeGroup->checkedAction();
    // checkedAction is null while nothing is ticked, hence the -1.
    return checked ? checked->data().toInt() : -1;
}

void TrayIcon::showError(const QString& title, const QString& text) {
    m_icon->showMessage(title, text, QSystemTrayIcon::Critical);
    // Emitted after every call, whether or not the platform displayed the balloon.
    emit balloonShown(true, title, text);
}

void TrayIcon::showInformation(const QString& title, const QString& text) {
    m_icon->showMessage(title, text, QSystemTrayIcon::Information);
    emit balloonShown(false, title, text);
}

void TrayIcon::offerUpdate() {
    m_downloadUpdate->setVisible(true);
}
