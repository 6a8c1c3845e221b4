#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "meetings/link_mic_manager.h"

class QLabel;
class QVBoxLayout;

namespace zelvora::meetings {

// A link-mic panel button: Space, Enter or Return presses it.
class LinkMicButton : public QPushButton {
    Q_OBJECT
public:
    LinkMicButton(const QString& text, const QString& style, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The host's link-mic panel: the pending requests with approve and reject,
// and the linked users with "结束", kept live from the manager's two lists.
class LinkMicHostPanel : public QWidget {
    Q_OBJECT
public:
    explicit LinkMicHostPanel(LinkMicManager& manager, QWidget* parent = nullptr);
    // At least as tall as its minimum height (the sheet sizes it by its hint).
    [[nodiscard]] QSize sizeHint() const override;

    // For tests: the request and linked-user rows' buttons by user id.
    [[nodiscard]] QPushButton* approveButton(const QString& userId) const;
    [[nodiscard]] QPushButton* rejectButton(const QString& userId) const;
    [[nodiscard]] QPushButton* endButton(const QString& userId) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    QPointer<LinkMicManager> manager_;
    QVBoxLayout* list_ = nullptr;
    QWidget* rows_ = nullptr;
};

// A viewer's link-mic panel: one body per own status (ask, waiting with
// cancel, an invitation to accept or decline, linked with its end).
class LinkMicAudiencePanel : public QWidget {
    Q_OBJECT
public:
    explicit LinkMicAudiencePanel(LinkMicManager& manager, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

    // For tests: the body's buttons by their text.
    [[nodiscard]] QPushButton* button(const QString& text) const;
    [[nodiscard]] QString bodyText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    QPointer<LinkMicManager> manager_;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

}  // namespace zelvora::meetings
