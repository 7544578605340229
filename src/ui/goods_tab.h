#pragma once

#include "db/goods_catalogue.h"
#include "ui/record_table_model.h"

#include <QSqlDatabase>
#include <QWidget>

class QTableView;
class WindowJobs;

// The tab "Товары": the goods catalogue, edited in the grid (several rows can be selected),
// and "Очистить товары", which asks first, naming how many records go. Stores are engine jobs;
// a store that fails is logged and the grid shows the stored row again. GUI thread only.
class GoodsTab : public QWidget {
    Q_OBJECT
public:
    GoodsTab(QSqlDatabase db, WindowJobs* jobs, QWidget* parent = nullptr);

    RecordTableModel<GoodsRecord>* model() const { return m_model; }
    QTableView* grid() const { return m_grid; }
    void reload();
    void clearAll(); // "Очистить товары"

signals:
    void jobFinished();

private:
    QSqlDatabase m_db;
    WindowJobs* m_jobs;
    RecordTableModel<GoodsRecord>* m_model;
    QTableView* m_grid;
};
