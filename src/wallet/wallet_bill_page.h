#pragma once

#include <QAbstractListModel>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <array>
#include <memory>

#include "wallet/wallet_page.h"

class QButtonGroup;
class QListView;
class QStackedWidget;

namespace zelvora {
class ApiClient;
}
namespace zelvora::ui {
class PullToRefreshList;
}

namespace zelvora::wallet {

class WalletApi;

// The rows of one bill tab: its records and, while a request runs, grey
// skeleton rows (six while it has nothing, three after its records).
class BillModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kSkeletonAlone = 6;
    static constexpr int kSkeletonTrailing = 3;
    enum Roles { RecordRole = Qt::UserRole + 1, SkeletonRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setState(QList<QJsonObject> items, bool loading);
    [[nodiscard]] const QList<QJsonObject>& items() const { return items_; }
    [[nodiscard]] bool loading() const { return loading_; }

private:
    QList<QJsonObject> items_;
    bool loading_ = false;
};

// Paints a bill row: the code's tile and icon, its label (with the
// withdrawal badge), the second line and the signed amount; or a skeleton.
class BillDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The row's card: the row less the gap below it, and a gap before the
    // view's scroll bar while it shows.
    [[nodiscard]] static QRectF cardRect(const QStyleOptionViewItem& option);
};

// The bill: the user's transactions in three tabs ("全部", "收入", "支出"),
// each loaded page by page when a scroll ends near its list's end, and
// loaded afresh from its first page when pulled down; deposits and
// withdrawals open their detail.
class WalletBillPage : public WalletPage {
    Q_OBJECT
public:
    static constexpr int kTabCount = 3;
    static constexpr int kLoadMoreDistance = 100;

    explicit WalletBillPage(ApiClient& api, QWidget* parent = nullptr);
    ~WalletBillPage() override;

    // Loads page 0 of a tab (a refresh) or its next page; true when a page
    // was taken. A fresh load supersedes any load of the tab still running.
    QCoro::Task<bool> loadTransactions(int tab, bool loadMore = false);
    // Refreshes the current tab as a pull down does (F5), while its list
    // shows records.
    void refresh();

    struct TabState {
        QString key;
        QList<QJsonObject> items;
        bool loading = true;
        int page = 0;
        bool hasMore = true;
    };
    [[nodiscard]] const TabState& tab(int i) const { return tabs_[size_t(i)]; }
    [[nodiscard]] int currentTab() const;
    void setCurrentTab(int i);
    [[nodiscard]] QListView* listOf(int tab) const { return lists_[size_t(tab)]; }
    [[nodiscard]] ui::PullToRefreshList* pullOf(int tab) const { return pulls_[size_t(tab)]; }
    [[nodiscard]] BillModel* modelOf(int tab) const { return models_[size_t(tab)]; }
    [[nodiscard]] bool emptyShown(int tab) const;

Q_SIGNALS:
    void tabLoaded(int tab);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void showTab(int tab);
    void maybeLoadMore(int tab);
    QCoro::Task<void> runRefresh(int tab);
    void openRow(const QModelIndex& index);

    std::unique_ptr<WalletApi> api_;
    std::array<TabState, kTabCount> tabs_;
    std::array<BillModel*, kTabCount> models_{};
    std::array<QListView*, kTabCount> lists_{};
    std::array<ui::PullToRefreshList*, kTabCount> pulls_{};
    // Counts the loads started per tab; only the latest one's answer applies.
    std::array<int, kTabCount> generations_{};
    std::array<QStackedWidget*, kTabCount> views_{};
    QStackedWidget* pages_;
    QButtonGroup* tabButtons_;
    // The detail page the last activation opened, and its row.
    QPointer<QWidget> openDetail_;
    QPersistentModelIndex openRow_;
};

}  // namespace zelvora::wallet
