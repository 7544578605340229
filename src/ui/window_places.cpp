/*
 * Two services for top-level windows. The window_places functions fit a window into the available
 * area of its screen, either once or, through a ScreenKeeper event filter, on every Show.
 * WindowPlaces keeps each window's geometry and the header state of its named grids in an INI file
 * under a key the caller picks. remember restores them, arms the screen keeper and installs
 * WindowPlaces as a filter, and every later Hide writes them back.
 */
#include "ui/window_places.h"

#include "ui/grid_columns.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTableView>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace window_places {
namespace {

// What a window manager puts around a window, until the window's own frame is known (after
// its first showing): a title bar and thin borders.
constexpr QMargins kFrameGuess(8, 32, 8, 8);

// Frameless windows get no margins; others get the real margins once the native window has them,
// and kFrameGuess before that.
QMargins frameOf(const QWidget* window) {
    if (window->windowFlags() & Qt::FramelessWindowHint) {
        return {};
    }
    if (const QWindow* handle = window->windowHandle()) {
        const QMargins known = handle->frameMargins();
        if (!known.isNull()) {
            return known;
        }
    }
    return kFrameGuess;
}

class ScreenKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    // Fits the window on every Show, not only the first, and returns false so the window still
    // receives the event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            fitToScreen(static_cast<QWidget*>(watched));
        }
        return false;
    }
};

} // namespace

void keepOnScreen(QWidget* window) {
    const QString name = QStringLiteral("screenKeeper");
    // A second call on the same window finds the keeper by name among the direct children and
    // installs nothing more.
    if (window->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) {
        return;
    }
    auto* keeper = new ScreenKeeper(window);
    keeper->setObjectName(name);
    window->installEventFilter(keeper);
}

void fitToScreen(QWidget* window) {
    // Maximised and full-screen windows are left to the window manager.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        return;
    }
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    // The client size is capped by the area less the frame: an area of 1024×728 with kFrameGuess
    // allows at most 1008×688, so a 1100×600 window becomes 1008×600.
    const QSize size = window->size().boundedTo(area.size().shrunkBy(frame));
    if (size != window->size()) {
        window->resize(size);
    }
    // outer is the framed rectangle, because a top-level widget's pos() is where its frame starts.
    QRect outer(window->pos(), size.grownBy(frame));
    // Only a window not yet moved is centred; a moved one keeps its place, clamped below.
    if (!window->testAttribute(Qt::WA_Moved)) {
        outer.moveCenter(area.center());
    }
    // Kept inside the area; a window wider or taller than it keeps its title bar on screen.
    outer.moveLeft(std::max(area.left(), std::min(outer.left(), area.right() - outer.width() + 1)));
    outer.moveTop(std::max(area.top(), std::min(outer.top(), area.bottom() - outer.height() + 1)));
    if (outer.topLeft() != window->pos()) {
        window->move(outer.topLeft());
    }
}

// The scroll area has no parent; the caller places it. Its name extends the content's, so "page"
// gives "pageScroll".
QScrollArea* scrollable(QWidget* content) {
    auto* area = new QScrollArea;
    area->setObjectName(content->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    return area;
}

} // namespace window_places

namespace {

// The key travels on the window as a dynamic property because eventFilter is handed only the
// watched object.
const char* const kKeyProperty = "windowPlaceKey";

// Key "main" gives "main/geometry", and a grid named "receipts" under it gives
// "main/grid-receipts" through gridKey.
QString geometryKey(const QString& key) {
    return key + QStringLiteral("/geometry");
}

QString gridKey(const QString& key, const QTableView* grid) {
    return key + QStringLiteral("/grid-") + grid->objectName();
}

// The window's grids that have a name to be known by.
QList<QTableView*> namedGrids(QWidget* window) {
    QList<QTableView*> grids;
    for (QTableView* grid : window->findChildren<QTableView*>()) {
        if (!grid->objectName().isEmpty()) {
            grids << grid;
        }
    }
    return grids;
}

} // namespace

WindowPlaces::WindowPlaces(const QString& path, QObject* parent)
    : QObject(parent)
    , m_file(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

WindowPlaces::~WindowPlaces() = default;

void WindowPlaces::remember(QWidget* window, const QString& key) {
    // Set before the filter goes in, so the first Hide finds the key; restore runs before
    // keepOnScreen, so a restored place is fitted at the next show.
    window->setProperty(kKeyProperty, key);
    restore(window, key);
    window_places::keepOnScreen(window);
    window->installEventFilter(this);
}

bool WindowPlaces::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        store(window, window->property(kKeyProperty).toString());
    }
    return false;
}

void WindowPlaces::restore(QWidget* window, const QString& key) {
    const QByteArray geometry = m_file->value(geometryKey(key)).toByteArray();
    // Nothing stored yet leaves the window at its own default size.
    if (!geometry.isEmpty()) {
        window->restoreGeometry(geometry);
    }
    for (QTableView* grid : namedGrids(window)) {
        const QByteArray state = m_file->value(gridKey(key, grid)).toByteArray();
        GridColumns* columns = GridColumns::of(grid);
        // The && order matters: an empty value skips restoreState, and keepOperatorWidths runs
        // only when the header accepted the state and the grid has a GridColumns.
        if (!state.isEmpty() && grid->horizontalHeader()->restoreState(state) && columns) {
            columns->keepOperatorWidths();
        }
    }
}

void WindowPlaces::store(QWidget* window, const QString& key) {
    m_file->setValue(geometryKey(key), window->saveGeometry());
    for (QTableView* grid : namedGrids(window)) {
        // Widths the program chose are chosen afresh next time, for what the grid then holds.
        const GridColumns* columns = GridColumns::of(grid);
        // A grid without GridColumns, or with widths the program chose, loses its entry, so the
        // next restore leaves its columns as they come.
        if (columns && columns->operatorWidths()) {
            m_file->setValue(gridKey(key, grid), grid->horizontalHeader()->saveState());
        } else {
            m_file->remove(gridKey(key, grid));
        }
    }
    // Written to the file at every hide, not only at exit.
    m_file->sync();
}
