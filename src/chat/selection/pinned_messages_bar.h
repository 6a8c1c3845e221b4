#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QLabel;

namespace zelvora::chat {

class ClampedText;

// The pinned messages of the open chat, above its message list: collapsed,
// one row for the first item (a tap jumps to it, or expands when there are
// more), or expanded, a header and one row per item. The list itself is
// the server's: the bar never changes it, it only asks.
class PinnedMessagesBar : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kAccent{0, 137, 255};

    explicit PinnedMessagesBar(QWidget* parent = nullptr);

    // The pinned items in server order; keeps `expanded`.
    void setItems(const QVariantList& items);
    const QVariantList& items() const { return items_; }
    // Unpin controls are offered only when true.
    void setMayUnpin(bool mayUnpin);
    bool mayUnpin() const { return mayUnpin_; }
    void setOnTap(std::function<void(const QVariantMap&)> onTap) { onTap_ = std::move(onTap); }
    void setOnUnpin(std::function<void(const QString&)> onUnpin) { onUnpin_ = std::move(onUnpin); }

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

    // What is shown, for readers and tests: the collapsed title or the
    // expanded header, the rows' summaries, and the controls.
    QString titleText() const;
    QStringList summaries() const;
    // The tappable rows: collapsed, the one row; expanded, the header first
    // and then one per item.
    QList<QAbstractButton*> rows() const { return rows_; }
    // Unpin controls, in item order (empty when none is offered).
    QList<QAbstractButton*> unpinButtons() const { return unpinButtons_; }
    // The expand or collapse indicator, or nullptr.
    QWidget* indicator() const { return indicator_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The wanted height may have changed (items, expansion).
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void rebuild();
    void buildCollapsed(QWidget* host);
    void buildExpanded(QWidget* host);
    QWidget* accentBar(int height, QWidget* parent) const;
    QAbstractButton* unpinButton(const QString& messageId, double size, QWidget* parent);
    QLabel* label(const QString& text, double size, int weight, const QColor& color,
                  QWidget* parent) const;
    ClampedText* summaryText(const QVariantMap& item, QWidget* parent);

    QVariantList items_;
    bool mayUnpin_ = false;
    bool expanded_ = false;
    std::function<void(const QVariantMap&)> onTap_;
    std::function<void(const QString&)> onUnpin_;

    QPointer<QWidget> content_;
    QList<QAbstractButton*> rows_;
    QList<QAbstractButton*> unpinButtons_;
    QList<ClampedText*> summaryLabels_;
    QLabel* title_ = nullptr;
    QWidget* indicator_ = nullptr;
};

}  // namespace zelvora::chat
