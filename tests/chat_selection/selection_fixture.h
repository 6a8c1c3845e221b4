#pragma once

// An open chat of alice against the real devserver (her socket, sync layer
// and store file), a page-like window for toasts, dialogs and sheets, and
// a multi-select selection standing in for the chat page's.

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "chat/selection/multi_select.h"
#include "chat/selection/selection_actions.h"
#include "messaging/chat_fixture.h"
#include "ui/alert_dialog.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {

class SelectionFixture : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
    }
    void TearDown() override {
        dismissToast();
        actions.reset();
        window.reset();
        ChatFixture::TearDown();
    }

    static QString toastText() {
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->message() : QString();
    }
    static ui::AppToastType toastKind() {
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->kind() : ui::AppToastType::info;
    }
    // The open alert, once it is shown.
    static ui::AlertDialog* alert() {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer ? qobject_cast<ui::AlertDialog*>(layer->content()) : nullptr;
    }
    static void answerAlert(bool confirm) {
        ASSERT_TRUE(waitUntil([] { return alert() != nullptr; }));
        QTest::mouseClick(confirm ? alert()->confirmButton() : alert()->cancelButton(),
                          Qt::LeftButton);
    }

    // Selection actions over `chat`; the picker answers `target` (nothing
    // when empty) and the report opener records its call.
    chat::SelectionActions& actionsFor(messaging::ChatMessageState& chat) {
        chat::SelectionAccess access;
        access.selectedIds = [this] { return selectedIds; };
        access.exitMultiSelect = [this] {
            multiSelectMode = false;
            selectedIds.clear();
        };
        actions =
            std::make_unique<chat::SelectionActions>(*sync, chat, std::move(access), window.get());
        actions->setPickerOpener(
            [this](QString current) -> QCoro::Task<std::optional<QJsonObject>> {
                pickerCalls.append(current);
                if (pickerTarget.isEmpty()) co_return std::nullopt;
                co_return QJsonObject{{"id", pickerTarget}};
            });
        actions->setReportOpener([this](QString id, QString type) -> QCoro::Task<void> {
            reports.append({id, type});
            co_return;
        });
        return *actions;
    }
    // Multi-select on with `ids` selected in this order.
    void select(const QStringList& ids) {
        multiSelectMode = true;
        selectedIds = ids;
    }

    std::unique_ptr<QWidget> window;
    // The page's multi-select, as the actions see it.
    bool multiSelectMode = false;
    QStringList selectedIds;
    std::unique_ptr<chat::SelectionActions> actions;
    QString pickerTarget;
    QStringList pickerCalls;
    QList<QPair<QString, QString>> reports;
};

}  // namespace zelvora::test
