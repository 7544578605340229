#pragma once

#include "cloud/cloud_orders.h"
#include "ui/record_table_model.h"

#include <QWidget>
#include <memory>

class QLabel;
class QTableView;
class WindowJobs;
struct CloudService;

// The tab "Заказы в облаке": the account's orders in the cloud and the goods of the selected
// one (`Update_order_Session`) with the sum of their amounts below. The cloud is read by
// engine jobs on the cloud connection of the work thread; the grids show their answers.
// GUI thread only.
class CloudOrdersTab : public QWidget {
    Q_OBJECT
public:
    CloudOrdersTab(WindowJobs* jobs, std::shared_ptr<CloudService> cloud,
                   QWidget* parent = nullptr);

    RecordTableModel<CloudOrder>* orders() const { return m_orders; }
    RecordTableModel<CloudOrderLine>* goods() const { return m_goods; }
    QLabel* footer() const { return m_footer; }
    QTableView* grid() const { return m_grid; }
    // Reads the orders of the account again.
    void refresh();
    // `Update_order_Session` for the order of that row.
    void showOrder(int row);

signals:
    void jobFinished();

private:
    WindowJobs* m_jobs;
    std::shared_ptr<CloudService> m_cloud;
    std::vector<CloudOrder> m_orderRows;
    std::vector<CloudOrderLine> m_goodsRows;
    RecordTableModel<CloudOrder>* m_orders;
    RecordTableModel<CloudOrderLine>* m_goods;
    QTableView* m_grid;
    QLabel* m_footer;
};
