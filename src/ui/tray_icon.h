#pragma once

#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;
class QSystemTrayIcon;

// The tray icon and its menu: "&Монитор", "&Запустить", "Остановить", "Супервизор",
// "&Настройки", the three themes, "&Выход", "&О программе", "Скачать обновление" (shown once a
// new version is offered) and "&Тех.поддержка". It only reports what the operator chose; the
// owner acts on it. GUI thread only.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // False on a desktop without a tray (a bare X server): the icon cannot be seen there.
    static bool isAvailable();

    void show();
    void hide();
    QMenu* menu() const { return m_menu; }
    QString hint() const;

    // The tooltip. Line breaks may be carriage returns alone.
    void setHint(const QString& hint);
    // Ticks the item of theme and unticks the other two; another value unticks all three.
    void setTheme(int theme);
    int checkedTheme() const; // -1 when none is ticked
    void showError(const QString& title, const QString& text);
    void showInformation(const QString& title, const QString& text);
    // Shows "Скачать обновление", hidden until the update check finds another version; it
    // stays visible until the program ends.
    void offerUpdate();

signals:
    void showMonitorRequested();
    void startServiceRequested();
    void stopServiceRequested();
    void showSupervisorRequested();
    void themeChosen(int theme);
    void exitRequested();
    void downloadUpdateRequested();
    void showSettingsRequested();
    void showAboutRequested();
    void supportRequested();
    // A balloon was shown (for the tests: a tray may not be there to show it).
    void balloonShown(bool error, const QString& title, const QString& text);

private:
    QAction* addThemeItem(const QString& text, int theme);

    QMenu* m_menu;
    QSystemTrayIcon* m_icon;
    QActionGroup* m_themeGroup;
    QAction* m_downloadUpdate;
};
