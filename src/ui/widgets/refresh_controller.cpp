/*
 * Two independent state machines, one for the refresh header and one for the load-more footer.
 * Every change here goes through setHeaderState() or setFooterState(), which ignore a repeated
 * value and store a new one before emitting, so a slot that reads the controller sees the new
 * state.
 */
#include "ui/widgets/refresh_controller.h"

namespace zelvora::ui {

RefreshController::RefreshController(QObject* parent) : QObject(parent) {}

void RefreshController::setHeaderState(HeaderState s) {
    if (s == header_) return;
    header_ = s;
    Q_EMIT headerStateChanged(s);
}

void RefreshController::setFooterState(FooterState s) {
    if (s == footer_) return;
    footer_ = s;
    Q_EMIT footerStateChanged(s);
}

// The state changes before refreshRequested() goes out, so a slot that answers at once with
// refreshCompleted() is not overwritten by refreshing afterwards.
void RefreshController::requestRefresh() {
    if (header_ == HeaderState::refreshing) return;
    setHeaderState(HeaderState::refreshing);
    Q_EMIT refreshRequested();
}

void RefreshController::refreshCompleted() {
    setHeaderState(HeaderState::completed);
}

void RefreshController::refreshFailed() {
    setHeaderState(HeaderState::failed);
}

void RefreshController::refreshEnded() {
    setHeaderState(HeaderState::idle);
}

void RefreshController::loadComplete() {
    if (footer_ == FooterState::noMore) return;  // only resetNoData() clears it
    setFooterState(FooterState::idle);
}

void RefreshController::loadFailed() {
    setFooterState(FooterState::failed);
}

void RefreshController::loadNoData() {
    setFooterState(FooterState::noMore);
}

void RefreshController::resetNoData() {
    if (footer_ == FooterState::noMore) setFooterState(FooterState::idle);
}

// A failed footer passes this check, so the same call serves as the retry.
void RefreshController::requestLoadMore() {
    if (footer_ == FooterState::loading || footer_ == FooterState::noMore) return;
    setFooterState(FooterState::loading);
    Q_EMIT loadMoreRequested();
}

}  // namespace zelvora::ui
