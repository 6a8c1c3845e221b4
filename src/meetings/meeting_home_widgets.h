#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/alert_dialog.h"

class QLabel;
class QLineEdit;

namespace zelvora::meetings {

// "HH:mm" today, "昨天 HH:mm" the day before, else "M/D HH:mm"; "" for 0.
[[nodiscard]] QString formatHistoryTime(qint64 ms, const QDateTime& now);
[[nodiscard]] QString formatHistoryTime(qint64 ms);

// A large translucent button of the meetings home page: dims to 40 % while
// pressed and acts on release.
class MeetingHomeActionButton : public QAbstractButton {
    Q_OBJECT
public:
    MeetingHomeActionButton(const QString& iconName, const QString& label,
                            QWidget* parent = nullptr);
    QSize sizeHint() const override { return {150, 56}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString iconName_;
};

// The status of a history entry: green "进行中" for status 0, else grey "已结束".
class MeetingStatusChip : public QWidget {
    Q_OBJECT
public:
    explicit MeetingStatusChip(bool inProgress, QWidget* parent = nullptr);
    bool inProgress() const { return inProgress_; }
    QString text() const;
    QColor color() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool inProgress_;
};

// One row of "历史会议": title, creator, count and time, the status chip. Only
// an entry in progress can be pressed.
class MeetingHistoryItem : public QAbstractButton {
    Q_OBJECT
public:
    explicit MeetingHistoryItem(const QJsonObject& entry, QWidget* parent = nullptr);
    const QJsonObject& entry() const { return entry_; }
    bool inProgress() const { return chip_->inProgress(); }
    QString titleText() const;
    QString subtitleText() const;
    MeetingStatusChip* chip() const { return chip_; }
    QSize sizeHint() const override { return {320, 64}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QJsonObject entry_;
    MeetingStatusChip* chip_;
};

// A participant of the participants list: avatar, name with the "创建者" tag,
// "在线"/"离线"; the remove icon and long press or right click only with canRemove.
class MeetingParticipantRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    struct Participant {
        QString userId;
        QString displayName;
        QString avatarUrl;
        bool isCreator = false;
    };
    MeetingParticipantRow(const Participant& participant, bool online, bool canRemove,
                          std::function<void()> onRemove, QWidget* parent = nullptr);
    QAbstractButton* removeButton() const { return remove_; }
    QLabel* creatorTag() const { return tag_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* nameLabel() const { return name_; }
    bool showsPersonIcon() const { return personIcon_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool canRemove_;
    bool personIcon_;
    QString displayName_;
    QString avatarUrl_;
    std::function<void()> onRemove_;
    QAbstractButton* remove_ = nullptr;
    QLabel* tag_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* name_ = nullptr;
    class QTimer* longPress_ = nullptr;
};

// The title of a new meeting or live room: one field of 50 characters.
class MeetingTitleDialog : public ui::AlertCard {
    Q_OBJECT
public:
    explicit MeetingTitleDialog(const QString& title, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    // The trimmed text (maybe empty) on "确认"; nothing on "取消".
    static QCoro::Task<std::optional<QString>> open(QWidget* context, const QString& title);

private:
    QLineEdit* field_;
};

// An action sheet: optional title, the actions (the destructive ones red)
// and "取消". Completes with the chosen action's index, -1 for none.
class MeetingActionSheet : public QWidget {
    Q_OBJECT
public:
    MeetingActionSheet(const QString& title, const QStringList& actions,
                       const QList<int>& destructive, QWidget* parent = nullptr);
    QList<QAbstractButton*> actionButtons() const { return buttons_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    static QCoro::Task<int> open(QWidget* context, QString title, QStringList actions,
                                 QList<int> destructive = {});

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QList<QAbstractButton*> buttons_;
    QAbstractButton* cancel_;
};

}  // namespace zelvora::meetings
