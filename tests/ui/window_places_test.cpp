// Windows on a small screen: columns sized to what they hold, windows that fit the screen and
// keep their places and the operator's column widths between runs.

#include "support/temp_dir.h"
#include "ui/grid_columns.h"
#include "ui/grid_view.h"
#include "ui/window_places.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kCode = 0;
constexpr int kName = 1;
constexpr int kBarCode = 2;

// A goods list as the operator has it: short codes, long names, barcodes.
std::unique_ptr<QStandardItemModel> goodsModel() {
    auto model = std::make_unique<QStandardItemModel>(0, 3);
    model->setHorizontalHeaderLabels({"Код", "Наименование", "ШК"});
    const char* names[] = {"Масло сливочное Крестьянское 72,5% 180 г", "Хлеб",
                           "Молоко пастеризованное 3,2% 930 мл"};
    int code = 1001;
    for (const char* name : names) {
        model->appendRow({new QStandardItem(QString::number(code++)),
                          new QStandardItem(QString::fromUtf8(name)),
                          new QStandardItem("4600000000001")});
    }
    return model;
}

int textWidth(const QTableView* grid, const QString& text) {
    return grid->fontMetrics().horizontalAdvance(text);
}

// A window holding one grid, as the settings window's tabs do.
struct GridWindow {
    explicit GridWindow(QAbstractItemModel* model) {
        grid = makeGrid(model, "goodsGrid", true, kName);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(grid);
        window.resize(900, 400);
    }
    void show() {
        window.show();
        QCoreApplication::processEvents();
    }
    QWidget window;
    QTableView* grid;
};

// Drags the right edge of a column's title by dx, as the operator resizes a column.
void dragColumnEdge(QTableView* grid, int column, int dx) {
    QHeaderView* header = grid->horizontalHeader();
    const QPoint edge(header->sectionViewportPosition(column) + header->sectionSize(column) - 1,
                      header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(header->viewport(), edge + QPoint(dx, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, edge + QPoint(dx, 0));
}

TEST(GridColumns, ColumnsFitTheirContentWithinALimitAndTheNameTakesWhatIsLeft) {
    auto model = goodsModel();
    model->appendRow({new QStandardItem("7"), new QStandardItem("Сыр"),
                      new QStandardItem(QString(200, u'9'))}); // a barcode gone wrong
    GridWindow w(model.get());
    w.show();
    QHeaderView* header = w.grid->horizontalHeader();
    EXPECT_GE(header->sectionSize(kName),
              textWidth(w.grid, "Масло сливочное Крестьянское 72,5% 180 г"));
    EXPECT_GE(header->sectionSize(kCode), textWidth(w.grid, "1001"));
    EXPECT_GE(header->sectionSize(kCode), header->sectionSizeHint(kCode)) << "the title";
    EXPECT_EQ(header->sectionSize(kBarCode), GridColumns::kMaxWidth);
    EXPECT_EQ(header->length(), w.grid->viewport()->width()) << "the name takes the rest";

    // The grid grows: the name takes the width; a longer name comes: its column follows.
    w.window.resize(1000, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->length(), w.grid->viewport()->width());
    const QString longer = "Конфеты шоколадные ассорти с начинкой пралине и орехами 1 кг";
    model->setData(model->index(1, kName), longer);
    QCoreApplication::processEvents();
    EXPECT_GE(header->sectionSize(kName), textWidth(w.grid, longer));
}

TEST(GridColumns, TheOperatorsWidthsStayAsTheContentChanges) {
    auto model = goodsModel();
    GridWindow w(model.get());
    w.show();
    QHeaderView* header = w.grid->horizontalHeader();
    const int code = header->sectionSize(kCode);
    dragColumnEdge(w.grid, kCode, 40);
    ASSERT_EQ(header->sectionSize(kCode), code + 40);
    EXPECT_TRUE(GridColumns::of(w.grid)->operatorWidths());
    const int name = header->sectionSize(kName);
    model->appendRow({new QStandardItem("123456789012"), new QStandardItem(QString(80, u'ш')),
                      new QStandardItem("1")});
    w.window.resize(1000, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(kCode), code + 40);
    EXPECT_EQ(header->sectionSize(kName), name);
    // Hiding and showing a column is the program's doing, not the operator's.
    auto fresh = goodsModel();
    GridWindow other(fresh.get());
    other.show();
    other.grid->setColumnHidden(kBarCode, true);
    other.grid->setColumnHidden(kBarCode, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(GridColumns::of(other.grid)->operatorWidths());
}

// A window larger than the screen, or placed off it, is fitted into the screen's available
// area when shown; one shown for the first time opens in the middle of it.
TEST(WindowPlaces, AWindowIsFittedIntoTheScreenWhenShown) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget big;
    window_places::keepOnScreen(&big);
    big.resize(area.width() + 300, area.height() + 200);
    big.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(area.contains(big.frameGeometry()))
        << "size " << big.width() << "×" << big.height();
    QWidget small;
    window_places::keepOnScreen(&small);
    small.resize(400, 300);
    small.show();
    QCoreApplication::processEvents();
    EXPECT_LE((small.frameGeometry().center() - area.center()).manhattanLength(), 40);
    small.hide();
    small.move(area.right() + 500, area.bottom() + 500);
    small.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(area.contains(small.frameGeometry()));
}

// Where a window was and the widths the operator gave its grid's columns come back at the
// next run; widths the program chose are chosen afresh.
TEST(WindowPlaces, PlacesAndTheOperatorsColumnWidthsComeBackAtTheNextRun) {
    TempDataDir dir;
    const QString file = dir.filePath("windows.ini");
    auto model = goodsModel();
    const QRect place(60, 50, 700, 420);
    int codeWidth = 0;
    {
        WindowPlaces places(file);
        GridWindow w(model.get());
        GridWindow untouched(model.get());
        untouched.grid->setObjectName("otherGrid");
        places.remember(&w.window, "goods");
        places.remember(&untouched.window, "other");
        w.show();
        untouched.show();
        w.window.setGeometry(place);
        QCoreApplication::processEvents();
        dragColumnEdge(w.grid, kCode, 30);
        codeWidth = w.grid->horizontalHeader()->sectionSize(kCode);
        w.window.hide();
        untouched.window.hide();
    }
    EXPECT_FALSE(QSettings(file, QSettings::IniFormat).contains("other/grid-otherGrid"))
        << "widths the program chose are not kept";

    WindowPlaces places(file);
    GridWindow w(model.get());
    places.remember(&w.window, "goods");
    w.show();
    EXPECT_EQ(w.window.geometry(), place);
    EXPECT_EQ(w.grid->horizontalHeader()->sectionSize(kCode), codeWidth);
    EXPECT_TRUE(GridColumns::of(w.grid)->operatorWidths());
}

} // namespace
