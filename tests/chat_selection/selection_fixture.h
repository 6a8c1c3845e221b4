#pragma once

// An open chat of alice against the real devserver (her socket, sync layer
// and store file), a page-like window for toasts, dialogs and sheets, and
// a multi-select selection standing in for the chat page's.

#include <QAbstractButton>
#include <QApplication>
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

class ToastRecorder : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* toast = qobject_cast<ToastView*>(watched))
                shown.append({toast->message(), toast->kind()});
        return false;
    }
    QList<QPair<QString, ui::AppToastType>> shown;
};

class SelectionFixture : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        qApp->installEventFilter(&toasts);
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
    }
    void TearDown() override {
        qApp->removeEventFilter(&toasts);
        dismissToast();
        actions.reset();
        window.reset();
        ChatFixture::TearDown();
    }

    // The toasts shown since the last clearToasts(), newest last. Recorded as
    // they appear: the shrunk test clock lets a toast last only 20 ms.
    QString toastText() const {
        return toasts.shown.isEmpty() ? QString() : toasts.shown.last().first;
    }
    ui::AppToastType toastKind() const {
        return toasts.shown.isEmpty() ? ui::AppToastType::info : toasts.shown.last().second;
    }
    void clearToasts() { toasts.shown.clear(); }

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

    ToastRecorder toasts;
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
