#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QScrollArea;
class QSettings;
class QWidget;

// Keeping the program's windows usable on a small screen (1024×768 is the smallest a shop's
// computer has). GUI thread only.
namespace window_places {

// From now on, each time window is shown it is made no larger than the available area of its
// screen (the task bar and the window's frame left out) and moved inside that area; a window
// shown for the first time without a place of its own opens in the middle of the screen. The
// windows put what may not fit into scroll areas (scrollable()), so nothing is out of reach.
void keepOnScreen(QWidget* window);
// The same, once and now.
void fitToScreen(QWidget* window);

// content in a frameless scroll area that lets it grow to the area's size and scrolls when the
// area is smaller than the content's minimum size.
QScrollArea* scrollable(QWidget* content);

} // namespace window_places

// Where the windows were and how wide the operator made the columns of their grids, kept
// between runs in a small INI file of the data folder. A missing or unreadable file leaves
// each window at its own default size; a place that no longer fits the screen is fitted to it.
//
// GUI thread only; owned by the desktop app, which outlives the windows it remembers.
class WindowPlaces : public QObject {
    Q_OBJECT
public:
    explicit WindowPlaces(const QString& path, QObject* parent = nullptr);
    ~WindowPlaces() override;

    // Puts window where it was last time (and its grids' columns, when the operator had set
    // them) and from now on stores its place each time it is hidden. key names it in the file.
    void remember(QWidget* window, const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restore(QWidget* window, const QString& key);
    void store(QWidget* window, const QString& key);

    std::unique_ptr<QSettings> m_file;
};
