/*
 * Tests WorkGrid, a resizable table of string cells addressed by column, then row, together with
 * WorkTables, which holds five such grids. Reading outside the grid gives an empty string, and
 * shrinking discards cells, so growing the grid again shows empties. ClearTable takes every grid
 * down to zero rows and columns.
 */
#include "exchange/work_grid.h"

#include <gtest/gtest.h>

TEST(WorkGrid, UnwrittenAndOutsideCellsReadEmpty) {
    WorkGrid grid;
    EXPECT_EQ(grid.cell(0, 0), QString());
    // Writing column 3, row 2 grows the grid to 4 columns and 3 rows.
    grid.setCell(3, 2, QStringLiteral("x"));
    EXPECT_EQ(grid.colCount(), 4);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.cell(3, 2), QStringLiteral("x"));
    EXPECT_EQ(grid.cell(0, 0), QString());
    EXPECT_EQ(grid.cell(4, 2), QString());
    EXPECT_EQ(grid.cell(3, 3), QString());
    EXPECT_EQ(grid.cell(-1, 0), QString());
}

TEST(WorkGrid, NarrowerLineLeavesNothingOfAWiderOne) {
    WorkGrid grid;
    // putLine sets the column count to the line's width, so the second, narrower line cuts the
    // grid to 2 columns.
    grid.putLine(
        0, {QStringLiteral("end"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    grid.putLine(1, {QStringLiteral("end"), QStringLiteral("9")});
    EXPECT_EQ(grid.colCount(), 2);
    EXPECT_EQ(grid.cell(1, 1), QStringLiteral("9"));
    EXPECT_EQ(grid.cell(2, 0), QString());

    // Widening again must not bring the dropped cells back.
    grid.setColCount(4);
    EXPECT_EQ(grid.cell(2, 0), QString());
    EXPECT_EQ(grid.cell(3, 0), QString());
    EXPECT_EQ(grid.cell(1, 0), QStringLiteral("1"));
}

TEST(WorkGrid, ShorterTableDropsRows) {
    WorkGrid grid;
    grid.setCell(0, 5, QStringLiteral("x"));
    // Growing back to 6 rows must not restore the cell dropped at row 5.
    grid.setRowCount(2);
    grid.setRowCount(6);
    EXPECT_EQ(grid.cell(0, 5), QString());
}

TEST(WorkTables, ClearTableLeavesNothingInAnyTable) {
    WorkTables tables;
    WorkGrid* grids[] = {&tables.headGrid, &tables.goodsGrid, &tables.endGrid, &tables.reportGrid,
                         &tables.corrGrid};
    for (WorkGrid* grid : grids) {
        grid->setCell(2, 3, QStringLiteral("old"));
        grid->setCell(0, 0, QStringLiteral("old"));
    }
    tables.ClearTable();
    for (WorkGrid* grid : grids) {
        EXPECT_EQ(grid->rowCount(), 0);
        EXPECT_EQ(grid->colCount(), 0);
        // The grids are grown after clearing to show that the old cells are gone, not just out of
        // range.
        grid->setColCount(5);
        grid->setRowCount(5);
        EXPECT_EQ(grid->cell(2, 3), QString());
        EXPECT_EQ(grid->cell(0, 0), QString());
    }
}
