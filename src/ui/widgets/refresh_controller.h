#pragma once

#include <QObject>

namespace zelvora::ui {

// The state of a pull-to-refresh list's header and load-more footer. The page
// that owns the list drives it: it answers refreshRequested() with
// refreshCompleted() or refreshFailed(), and loadMoreRequested() with
// loadComplete(), loadFailed() or loadNoData().
class RefreshController : public QObject {
    Q_OBJECT
public:
    enum class HeaderState { idle, releaseToRefresh, refreshing, completed, failed };
    enum class FooterState { idle, releaseToLoad, loading, failed, noMore };
    Q_ENUM(HeaderState)
    Q_ENUM(FooterState)

    // How long "刷新完成" (and a failure) stays before the header goes.
    static constexpr int kCompletedMs = 600;

    explicit RefreshController(QObject* parent = nullptr);

    HeaderState headerState() const { return header_; }
    FooterState footerState() const { return footer_; }

    // Starts a refresh as if the list had been pulled (F5, a page's first load).
    void requestRefresh();
    void refreshCompleted();
    void refreshFailed();
    // Ends a refresh without a result text: the header simply goes.
    void refreshEnded();
    // A page arrived and more may follow: the footer is idle again.
    void loadComplete();
    void loadFailed();
    // The server has nothing further: "no more" until resetNoData().
    void loadNoData();
    void resetNoData();
    // Starts loading the next page unless one is loading or nothing is left.
    void requestLoadMore();

    // The list's gesture states (pulled past the trigger, or back).
    void setHeaderState(HeaderState s);
    void setFooterState(FooterState s);

Q_SIGNALS:
    void headerStateChanged(zelvora::ui::RefreshController::HeaderState state);
    void footerStateChanged(zelvora::ui::RefreshController::FooterState state);
    void refreshRequested();
    void loadMoreRequested();

private:
    HeaderState header_ = HeaderState::idle;
    FooterState footer_ = FooterState::idle;
};

}  // namespace zelvora::ui
