// Every window and tab of the desktop app on the smallest screen a shop's computer has
// (1024×768, the test screen), in the light and the dark theme: each fits the screen and no
// caption is cut. The pictures go to build/screenshots/ for a person to look at.

#include "app/engine.h"
#include "common/data_dir.h"
#include "common/monitor_log.h"
#include "db/cashier_guard.h"
#include "db/database.h"
#include "db/goods_catalogue.h"
#include "support/temp_dir.h"
#include "ui/about_window.h"
#include "ui/amount_dialog.h"
#include "ui/desktop_app.h"
#include "ui/desktop_windows.h"
#include "ui/goods_picker.h"
#include "ui/grid_columns.h"
#include "ui/monitor_window.h"
#include "ui/settings_window.h"
#include "ui/splash_window.h"
#include "ui/supervisor_window.h"
#include "ui/support_window.h"
#include "ui/themes.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Long real-looking goods names, so that the picker's grid and the settings grids must fit wide
// content.
const char* const kGoods[] = {
    "Масло сливочное Крестьянское 72,5% 180 г",
    "Молоко пастеризованное 3,2% 930 мл",
    "Хлеб Бородинский нарезка 400 г",
    "Колбаса Докторская вареная ГОСТ",
    "Масло подсолнечное рафинированное 1 л",
    "Горошек зеленый консервированный 400 г",
    "Конфеты шоколадные ассорти 200 г",
    "Майонез Провансаль 67% 400 г",
    "Кофе молотый 250 г",
    "Сыр Российский весовой",
};

// The part of widget that its window shows: its rectangle cut by every parent's.
QRect shownPart(const QWidget* widget) {
    // Starts from the widget's own rectangle in global coordinates.
    QRect shown(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
        // Intersects with each ancestor's global rectangle. The loop stops after the top-level
        // window, so widgets beyond it do not clip.
        shown &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
        if (p->isWindow()) {
            break;
        }
    }
    // Equals the widget's own rectangle only when no ancestor clipped it. A widget scrolled fully
    // out of view gives an empty rectangle.
    return shown;
}

// Every caption of window that is cut: a button, label or group box narrower than its text,
// or not shown whole; a tab or a menu item out of sight; a column title or a column's content
// (within the columns' limit) narrower than itself.
QStringList cutCaptions(QWidget* window) {
    QStringList cut;
    const auto check = [&](QWidget* w, const QString& caption) {
        // A size below minimumSizeHint in either direction means the caption is squeezed. Only
        // when the size is large enough is the visible part compared.
        if (w->width() < w->minimumSizeHint().width() ||
            w->height() < w->minimumSizeHint().height()) {
            cut << caption + " (narrower than its text)";
        } else if (shownPart(w) != QRect(w->mapToGlobal(QPoint(0, 0)), w->size())) {
            cut << caption + " (not shown whole)";
        }
    };
    // findChildren searches every level. Hidden widgets, and widgets that belong to another
    // top-level window, are skipped.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window) {
            continue;
        }
        // The branches are tried in this order, so each widget is judged by the first type it
        // matches. Empty captions are skipped.
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            check(b, b->text());
        } else if (auto* l = qobject_cast<QLabel*>(w);
                   l && !l->text().isEmpty() && !l->wordWrap()) {
            check(l, l->text());
        } else if (auto* g = qobject_cast<QGroupBox*>(w); g && !g->title().isEmpty()) {
            check(g, g->title());
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                // A visible tab counts as cut if its rectangle leaves the bar, or if it is
                // narrower than its caption's advance in the bar's font.
                if (tabs->isTabVisible(i) &&
                    (!tabs->rect().contains(tabs->tabRect(i)) ||
                     tabs->tabRect(i).width() <
                         tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)))) {
                    cut << "tab " + tabs->tabText(i);
                }
            }
        } else if (auto* menu = qobject_cast<QMenuBar*>(w)) {
            for (QAction* a : menu->actions()) {
                // actionGeometry is in the bar's own coordinates. An item outside rect() has gone
                // past the bar's edge.
                if (!menu->rect().contains(menu->actionGeometry(a))) {
                    cut << "menu " + a->text();
                }
            }
        } else if (auto* grid = qobject_cast<QTableView*>(w)) {
            const QHeaderView* header = grid->horizontalHeader();
            // Can be null. The content check below runs only for grids that have a GridColumns.
            const GridColumns* columns = GridColumns::of(grid);
            for (int c = 0; c < header->count(); ++c) {
                if (header->isSectionHidden(c)) {
                    continue;
                }
                const QString title =
                    grid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
                // Calling through the QAbstractItemView pointer reaches its public
                // sizeHintForColumn. Content wider than kMaxWidth is judged as kMaxWidth.
                const int content =
                    std::min(static_cast<const QAbstractItemView*>(grid)->sizeHintForColumn(c),
                             int(GridColumns::kMaxWidth));
                // The title is checked first. Content is reported only for columns whose title
                // fits.
                if (header->sectionSize(c) < header->sectionSizeHint(c)) {
                    cut << grid->objectName() + " title " + title;
                } else if (columns && header->sectionSize(c) < content) {
                    cut << grid->objectName() + " content of " + title;
                }
            }
        }
    }
    return cut;
}

class SmallScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(datadir::prepare(dir.path(), &error)) << error.toStdString();
        {
            // The setup connection lives in this inner scope, so it is closed before the engine
            // and the app open theirs.
            auto db = Database::open(dir.filePath("db.sqlite"), dir.path(), "setup", &error);
            ASSERT_TRUE(db) << error.toStdString();
            std::vector<GoodsRecord> goods;
            // code is incremented before the price, stock and barcode are derived. The first item
            // has code 1001 but uses 1002: price 1002 × 1371 units, stock 1002 % 40 = 2 whole
            // units, and barcode 4600000001002.
            qint64 code = 1001;
            for (const char* name : kGoods) {
                GoodsRecord g;
                g.code = code++;
                g.Naim = QString::fromUtf8(name);
                g.EdIzm = "шт";
                g.Price = Money::fromUnits(code * 1371);
                g.Ost = Money::fromWhole(int(code % 40));
                g.BarCode = QString::number(4600000000000 + code);
                goods.push_back(g);
            }
            ASSERT_TRUE(importGoods(db->connection(), goods, true, &error)) << error.toStdString();
            CashierRecord c;
            c.nn = 1;
            c.FIO = "Иванова Анна Петровна";
            c.password = 1;
            ASSERT_TRUE(insertCashier(db->connection(), c));
        }
        TickSteps steps;
        // The probe never answers.
        steps.probe = [](ServerContext&) { return false; };
        engine = std::make_unique<Engine>(dir.path(), &log, steps);
        app = std::make_unique<DesktopApp>(dir.path(), &log, engine.get());
        app->start();
        // Every window is looked at only after the app has finished starting.
        ASSERT_TRUE(processUntil([this] { return app->isStarted(); }));
        ASSERT_TRUE(out.mkpath("."));
    }
    void TearDown() override {
        app.reset();
        engine.reset();
        // Puts the process-wide theme back, so later tests do not inherit the dark one.
        themes::apply(themes::kSystem);
    }

    // Shows window (at its own size), checks it and keeps its picture.
    void look(QWidget* window, const QString& name) {
        window->show();
        // Lets the window lay itself out before it is measured.
        QCoreApplication::processEvents();
        // The engine's start-up may have changed a grid's rows (the registrar's facts) a moment
        // ago: the fit that change scheduled is due, so it runs before the widths are judged.
        for (QTableView* grid : window->findChildren<QTableView*>()) {
            if (GridColumns* columns = GridColumns::of(grid)) {
                columns->fit();
            }
        }
        // frameGeometry includes the title bar and the frame, so the whole window must fit the
        // available area.
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(window->frameGeometry()))
            << name.toStdString() << " at " << window->frameGeometry().x() << ","
            << window->frameGeometry().y() << " size " << window->frameGeometry().width() << "×"
            << window->frameGeometry().height();
        const QStringList cut = cutCaptions(window);
        EXPECT_TRUE(cut.isEmpty()) << name.toStdString() << ": " << cut.join("; ").toStdString();
        // Quick to write: the pictures are for looking at, not for keeping small.
        EXPECT_TRUE(window->grab().toImage().save(out.filePath(name + ".png"), "PNG", 90));
    }

    TempDataDir dir;
    MonitorLog log;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<DesktopApp> app;
    QDir out{QStringLiteral(TAMBLO_BIN_DIR "/../screenshots")};
};

TEST_F(SmallScreenTest, EveryWindowAndTabFitsTheScreenWithNoCaptionCut) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The assertion stops the test on any screen that is not 1024×768.
    ASSERT_EQ(screen.size(), QSize(1024, 768)) << "the test screen";
    SettingsWindow* settings = app->windows()->settings();
    // The last settings tab is hidden without cloud exchange. Showing it here lets it be checked
    // too.
    settings->tabs()->setTabVisible(SettingsWindow::kTabCount - 1, true);
    TfPOS* supervisor = app->supervisor();
    auto* supervisorTabs = supervisor->findChild<QTabWidget*>("tabs");
    // Both themes go through the same sequence of windows, and the theme name becomes part of each
    // picture's name.
    for (const auto& [theme, name] :
         {std::pair{themes::kLight, "light"}, std::pair{themes::kDark, "dark"}}) {
        themes::apply(theme);
        const QString prefix = QStringLiteral("1024x768-%1-").arg(name);
        look(app->splash(), prefix + "splash");
        // Each window is hidden again after its check, before the next one is shown.
        app->splash()->hide();
        look(app->monitor(), prefix + "monitor");
        app->monitor()->hide();
        for (int tab = 0; tab < supervisorTabs->count(); ++tab) {
            supervisorTabs->setCurrentIndex(tab);
            look(supervisor, prefix + QStringLiteral("supervisor-tab%1").arg(tab + 1));
        }
        supervisorTabs->setCurrentIndex(0);
        app->picker()->showPicker();
        look(app->picker(), prefix + "picker");
        app->picker()->reject();
        // The dialog's width follows its title, so it is checked with a real cash-out title.
        app->amountDialog()->setWindowTitle("Изъятие денег");
        app->amountDialog()->open();
        look(app->amountDialog(), prefix + "amount");
        app->amountDialog()->reject();
        supervisor->hide();
        // Includes the cloud tab made visible above.
        for (int tab = 0; tab < settings->tabs()->count(); ++tab) {
            settings->tabs()->setCurrentIndex(tab);
            look(settings, prefix + QStringLiteral("settings-tab%1").arg(tab + 1));
        }
        settings->hide();
        look(app->windows()->about(), prefix + "about");
        app->windows()->about()->hide();
        look(app->windows()->support(), prefix + "support");
        app->windows()->support()->hide();
    }
}

} // namespace
