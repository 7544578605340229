/*
 * Shows the cloud orders of the contract named in the settings and the goods lines of the selected
 * order. The two models read m_orderRows and m_goodsRows, and only job replies fill these vectors.
 * refresh fills the order list. Choosing a row calls showOrder, which fills the goods and the sum
 * label. A job returns an empty list when the cloud exchange is off, and a failed job also leaves
 * its grid empty. Without a CloudService neither method starts a job.
 */
#include "ui/cloud_orders_tab.h"

#include "app/window_jobs.h"
#include "cloud/cloud_service.h"
#include "common/number_format.h"
#include "db/settings_record.h"
#include "ui/grid_view.h"

#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// A missing value shows as empty text, so an absent amount looks different from a zero.
QVariant money(const std::optional<Money>& value) {
    return value ? fmt::formatMoney(*value) : QString();
}

QVariant number(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QString();
}

} // namespace

CloudOrdersTab::CloudOrdersTab(WindowJobs* jobs, std::shared_ptr<CloudService> cloud,
                               QWidget* parent)
    : QWidget(parent)
    , m_jobs(jobs)
    , m_cloud(std::move(cloud)) {
    using OrderColumn = RecordTableModel<CloudOrder>::Column;
    // No column has a setter, so both grids are read only.
    std::vector<OrderColumn> orderColumns = {
        {QStringLiteral("№"), [](const CloudOrder& o) { return o.num_doc; }},
        {QStringLiteral("Дата"), [](const CloudOrder& o) { return fmt::formatDate(o.date_doc); }},
        {QStringLiteral("Клиент"), [](const CloudOrder& o) { return o.naim_client; }},
        {QStringLiteral("Получатель"), [](const CloudOrder& o) { return o.naim_poluch; }},
        {QStringLiteral("Адрес"), [](const CloudOrder& o) { return o.adress; }},
        {QStringLiteral("№ телефона"), [](const CloudOrder& o) { return number(o.num_phone); }},
        {QStringLiteral("email"), [](const CloudOrder& o) { return o.email; }},
        {QStringLiteral("Сумма"), [](const CloudOrder& o) { return money(o.summa); }},
        {QStringLiteral("Сумма нал."),
         [](const CloudOrder& o) { return fmt::formatMoney(o.summa_nal); }},
        {QStringLiteral("Сумма БН"),
         [](const CloudOrder& o) { return fmt::formatMoney(o.summa_card); }},
        {QStringLiteral("№ телефона Курьера"),
         [](const CloudOrder& o) { return number(o.courier_num_phone); }},
        {QStringLiteral("Выполнен"), [](const CloudOrder& o) { return o.success; }, {}, true},
        {QStringLiteral("№ кассы"), [](const CloudOrder& o) { return o.num_pos; }},
        {QStringLiteral("Оплачен (только доставка)"),
         [](const CloudOrder& o) { return o.OrderPays; },
         {},
         true},
    };
    using LineColumn = RecordTableModel<CloudOrderLine>::Column;
    std::vector<LineColumn> lineColumns = {
        {QStringLiteral("Код"), [](const CloudOrderLine& l) { return l.code; }},
        {QStringLiteral("Наименование"), [](const CloudOrderLine& l) { return l.naim; }},
        {QStringLiteral("Кол-во"), [](const CloudOrderLine& l) { return money(l.Kolvo); }},
        {QStringLiteral("Цена"), [](const CloudOrderLine& l) { return money(l.price); }},
        {QStringLiteral("Сумма"), [](const CloudOrderLine& l) { return money(l.summa); }},
        {QStringLiteral("Сумма со скидкой"),
         [](const CloudOrderLine& l) { return money(l.summ_discount); }},
        {QStringLiteral("Налог"),
         [](const CloudOrderLine& l) { return l.nalog ? QString::number(*l.nalog) : QString(); }},
    };
    // Each loader returns a copy of its member vector, so a reply must set the vector before it
    // calls reload.
    m_orders = new RecordTableModel<CloudOrder>(
        std::move(orderColumns), [this] { return m_orderRows; }, this);
    m_goods = new RecordTableModel<CloudOrderLine>(
        std::move(lineColumns), [this] { return m_goodsRows; }, this);

    auto* layout = new QHBoxLayout(this);
    auto* splitter = new QSplitter;
    m_grid = makeGrid(m_orders, QStringLiteral("ordersGrid"), false, 4);
    splitter->addWidget(m_grid);
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(makeGrid(m_goods, QStringLiteral("orderGoodsGrid"), false, 1));
    m_footer = new QLabel;
    m_footer->setObjectName(QStringLiteral("orderGoodsSum"));
    m_footer->setAlignment(Qt::AlignRight);
    rightLayout->addWidget(m_footer);
    splitter->addWidget(right);
    layout->addWidget(splitter);
    onCurrentRow(m_grid, this, [this](int row) { showOrder(row); });
}

void CloudOrdersTab::refresh() {
    if (!m_cloud) {
        return;
    }
    auto cloud = m_cloud;
    m_jobs->run<std::vector<CloudOrder>>(
        [cloud](ServerContext& ctx) {
            const SettingsRecord s = ctx.settings();
            // With the exchange off or no contract number, the job returns an empty list without
            // opening the connection.
            if (!s.active_cloud || s.Num_dog_cloud.isEmpty()) {
                return std::vector<CloudOrder>();
            }
            // The cloud connection is opened with the job's SQL handle before each query.
            cloud->connection.open(ctx.sql());
            return cloud::accountOrders(cloud->connection, s.Num_dog_cloud);
        },
        [this](const JobReply<std::vector<CloudOrder>>& reply) {
            // The reply replaces the whole list. A failed reply empties it.
            m_orderRows = reply.ok() ? *reply.value : std::vector<CloudOrder>();
            m_orders->reload();
            emit jobFinished();
        });
}

void CloudOrdersTab::showOrder(int row) {
    const CloudOrder* order = m_orders->at(row);
    // at returns null for a row with no order, and then no job starts.
    if (!order || !m_cloud) {
        return;
    }
    const qint64 id = order->id_order;
    auto cloud = m_cloud;
    m_jobs->run<std::vector<CloudOrderLine>>(
        [cloud, id](ServerContext& ctx) {
            // Unlike refresh, this job checks only whether the exchange is on.
            if (!ctx.settings().active_cloud) {
                return std::vector<CloudOrderLine>();
            }
            cloud->connection.open(ctx.sql());
            return cloud::orderGoods(cloud->connection, id);
        },
        [this](const JobReply<std::vector<CloudOrderLine>>& reply) {
            m_goodsRows = reply.ok() ? *reply.value : std::vector<CloudOrderLine>();
            m_goods->reload();
            // A line without an amount counts as zero. For example, 100,00, a missing amount and
            // 50,50 add up to 150,50. With no lines the sum is zero.
            Money sum;
            for (const CloudOrderLine& line : m_goodsRows) {
                sum += line.summa.value_or(Money());
            }
            m_footer->setText(QStringLiteral("Сумма: ") + fmt::formatMoney(sum));
            emit jobFinished();
        });
}
