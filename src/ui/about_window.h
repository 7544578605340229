#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// `TfAbout`, the about window ("О программе"), a fixed dialog made once at start-up: the
// picture, "Вер. - " with the running program's version, the licence agreement, a caption and
// a link to the maker's website (underlined with a hand cursor while the mouse is over it)
// that opens in the default browser. Closing it hides it. GUI thread only.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    // website: where the link leads (a deployment setting); empty hides the link.
    AboutWindow(QString version, QString website, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return m_version; }
    QLabel* link() const { return m_link; }
    void showAbout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_website;
    QLabel* m_version;
    QLabel* m_link;
};
