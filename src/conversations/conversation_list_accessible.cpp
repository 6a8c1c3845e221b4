/*
 * Builds the accessible tree for the conversation list on demand: the factory makes one list
 * interface per view, and that makes a row interface the first time a child is asked for. Row
 * interfaces are registered with QAccessible and remembered in ids_ by conversation key, so a
 * reader gets the same object for a conversation wherever its row moves. A row stores its key, not
 * an index, and works out its position on each call. When the model removes rows or resets, the
 * list deletes the interfaces whose keys are gone.
 */
#include "conversations/conversation_list_accessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWindow>

#include "conversations/conversation_list_model.h"
#include "conversations/conversation_list_view.h"

namespace zelvora::conversations {
namespace {

// Rows are known to a reader by their conversation; the load-more item has
// none and goes by this key.
const QString kFooterKey = QStringLiteral("\u0001footer");

// Gives an empty key for an index outside the list.
QString keyOfRow(const ConversationListModel& model, int row) {
    if (model.isFooter(row)) return kFooterKey;
    const ChatRow* r = model.rowAt(row);
    return r ? r->id : QString();
}

// One row of the list. It follows its conversation while rows move.
class ConversationRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ConversationRowAccessible(ConversationListView* view, QString key)
        : view_(view), key_(std::move(key)) {}

    // A reader may still hold a row after its conversation left, so validity is worked out from
    // the model on each call.
    bool isValid() const override { return row() >= 0; }
    // Rows are painted, not widgets, so there is no object to return; window() and parent() go
    // through the view instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return view_ && view_->window() ? view_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const int r = row();
        if (t != QAccessible::Name || r < 0) return {};
        return view_->model()->index(r, 0).data(Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        const int r = row();
        if (r < 0) return {};
        // visualRect() is in viewport coordinates, so the viewport has to do the mapping to the
        // screen, not the view.
        const QRect local = view_->visualRect(view_->model()->index(r, 0));
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override {
        QAccessible::State s;
        const int r = row();
        if (r < 0) {
            s.invalid = true;
            return s;
        }
        const QModelIndex index = view_->model()->index(r, 0);
        const QRect local = view_->visualRect(index);
        // A row scrolled out of sight stays valid and readable; it is only marked as not visible.
        if (!view_->isVisible() || !local.intersects(view_->viewport()->rect())) {
            s.invisible = true;
            s.offscreen = true;
        }
        // The load-more item reports itself busy and returns here, so it is never focusable or
        // selected. interface_cast() likewise offers no actions for it.
        if (key_ == kFooterKey) {
            s.busy = true;
            return s;
        }
        s.focusable = true;
        // Only the row the keyboard is on, and only while the list has it.
        s.focused = view_->hasFocus() && view_->currentIndex().row() == r;
        s.selected = index.data(ConversationListModel::SelectedRole).toBool();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action interface is the second base class and sits at another
        // address than this, and a void pointer would lose that adjustment.
        if (type == QAccessible::ActionInterface && key_ != kFooterKey)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (row() < 0) return {};
        return {pressAction(), setFocusAction()};
    }
    void doAction(const QString& name) override {
        // The row is looked up again at the moment of the action, so a press reaches the same
        // conversation even if the list was reordered after the reader last asked.
        const int r = row();
        if (r < 0) return;
        if (name == pressAction())
            view_->activateRow(r);
        else if (name == setFocusAction())
            view_->focusRow(r);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction()) return {QStringLiteral("Return")};
        return {};
    }

    const QString& key() const { return key_; }
    // The row's index now; -1 once its conversation left the list.
    int row() const {
        const ConversationListModel* model = view_ ? view_->listModel() : nullptr;
        if (!model) return -1;
        // The last known index is used only if it still holds the same key; otherwise the model is
        // searched. A conversation that moved from row 5 to row 0 fails this test at 5 and is
        // found again at 0.
        if (hint_ >= 0 && hint_ < model->rowCount() && keyOfRow(*model, hint_) == key_)
            return hint_;
        hint_ = key_ == kFooterKey ? (model->hasFooter() ? model->rowCount() - 1 : -1)
                                   : model->indexOfId(key_);
        return hint_;
    }

private:
    // Guarded because a row can be asked after the view is destroyed; row() then gives -1.
    QPointer<ConversationListView> view_;
    QString key_;
    mutable int hint_ = -1;
};

// The list: its children are the rows, nothing else of the scroll area.
class ConversationListAccessible : public QAccessibleWidget {
public:
    explicit ConversationListAccessible(ConversationListView* view)
        : QAccessibleWidget(view, QAccessible::List) {}
    // The connections belong to the view and capture this object as a bare pointer, so they must
    // be cut here or a later model signal would call into a deleted interface. The registered rows
    // are not deleted along with the list, so that is done by id.
    ~ConversationListAccessible() override {
        for (const QMetaObject::Connection& c : std::as_const(watching_)) QObject::disconnect(c);
        for (const QAccessible::Id id : std::as_const(ids_))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        const ConversationListModel* model = listView()->listModel();
        return model ? model->rowCount() : 0;
    }

    QAccessibleInterface* child(int index) const override {
        ConversationListModel* model = listView()->listModel();
        // Done before the early return so that the model is watched from the first request, even
        // one for a row that does not exist.
        watch(model);
        if (!model || index < 0 || index >= model->rowCount()) return nullptr;
        const QString key = keyOfRow(*model, index);
        if (const auto it = ids_.constFind(key); it != ids_.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto* row = new ConversationRowAccessible(listView(), key);
        // Registering hands the row to QAccessible; from here on it must be deleted through its
        // id, never directly.
        ids_.insert(key, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const ConversationRowAccessible*>(child);
        // An interface of another kind, or a row whose key has been forgotten, is not a child.
        if (!row || !ids_.contains(row->key())) return -1;
        return row->row();
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        ConversationListView* view = listView();
        // The point arrives in screen coordinates, while indexAt() expects those of the viewport.
        const QPoint local = view->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        ConversationListView* view = listView();
        if (!view->hasFocus() || !view->currentIndex().isValid()) return nullptr;
        return child(view->currentIndex().row());
    }

private:
    ConversationListView* listView() const { return static_cast<ConversationListView*>(widget()); }

    // Rows whose conversation left the list are forgotten. The interface may
    // be made before the view has its model, so the model is watched once a
    // row is first asked for.
    void watch(ConversationListModel* model) const {
        if (!model || watched_ == model) return;
        for (const QMetaObject::Connection& c : std::as_const(watching_)) QObject::disconnect(c);
        watched_ = model;
        auto* self = const_cast<ConversationListAccessible*>(this);
        const auto purge = [self] { self->forgetGoneRows(); };
        // Both signals come after the model has changed, so the purge sees the new rows. Moves and
        // insertions need no handling because rows are found by key.
        watching_ = {QObject::connect(model, &QAbstractItemModel::rowsRemoved, listView(), purge),
                     QObject::connect(model, &QAbstractItemModel::modelReset, listView(), purge)};
    }

    void forgetGoneRows() {
        const ConversationListModel* model = listView()->listModel();
        for (auto it = ids_.begin(); it != ids_.end();) {
            const bool gone = !model || (it.key() == kFooterKey ? !model->hasFooter()
                                                                : model->indexOfId(it.key()) < 0);
            if (gone) {
                QAccessible::deleteAccessibleInterface(it.value());
                // erase() returns the next entry, so the iterator advances only in the other
                // branch.
                it = ids_.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable QHash<QString, QAccessible::Id> ids_;
    mutable QPointer<ConversationListModel> watched_;
    mutable QList<QMetaObject::Connection> watching_;
};

QAccessibleInterface* conversationListFactory(const QString&, QObject* object) {
    // Returning null for other objects lets QAccessible go on to its other factories.
    if (auto* view = qobject_cast<ConversationListView*>(object))
        return new ConversationListAccessible(view);
    return nullptr;
}

}  // namespace

void installConversationListAccessibility() {
    // A local static runs its initialiser once, so further views do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&conversationListFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace zelvora::conversations
