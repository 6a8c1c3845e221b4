#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

#include "ui/accessibility.h"

class QListView;
class QStandardItemModel;

namespace zelvora::meetings {

class RaiseHandService;

// The little round hand button at the stage's bottom right: the
// participant's raise/lower switch, or the host's way to the hand list with
// a red badge counting the hands. Painted; the hand bobs with the wave.
class RaiseHandButton : public QAbstractButton, public ui::AccessibleControl {
    Q_OBJECT
public:
    RaiseHandButton(bool host, QWidget* parent = nullptr);
    // Participant: the own hand is up. Host: how many hands are up.
    void setRaised(bool raised);
    void setCount(int count);
    void setWave(double offset);
    [[nodiscard]] bool raised() const { return raised_; }
    [[nodiscard]] int count() const { return count_; }
    [[nodiscard]] QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void addAccessibleState(QAccessible::State& state) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The switch changes when the room answers, never on the tap itself.
    void nextCheckState() override {}

private:
    bool host_;
    bool raised_ = false;
    int count_ = 0;
    double wave_ = 0;
};

// The pill at the stage's top right while any hand is up: a bobbing "✋"
// and the count in orange. The host opens the hand list with it.
class RaiseHandPill : public QAbstractButton {
    Q_OBJECT
public:
    explicit RaiseHandPill(QWidget* parent = nullptr);
    void setCount(int count);
    void setWave(double offset);
    [[nodiscard]] int count() const { return count_; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int count_ = 0;
    double wave_ = 0;
};

// The host's hand list: the hands up when it opened (it does not follow
// later frames), each row allowing that user to speak.
class RaiseHandListSheet : public QWidget {
    Q_OBJECT
public:
    RaiseHandListSheet(const QStringList& userIds, const QHash<QString, QString>& names,
                       QWidget* parent = nullptr);
    // The user id of a chosen row, or nothing when closed without a choice.
    static QCoro::Task<std::optional<QString>> open(QWidget* context, QStringList userIds,
                                                    QHash<QString, QString> names);
    // What a row shows for a user: the name that came with the raise, else
    // "用户 " and the id.
    [[nodiscard]] static QString rowName(const QString& userId,
                                         const QHash<QString, QString>& names);

    [[nodiscard]] QListView* list() const { return list_; }
    [[nodiscard]] QAbstractButton* closeButton() const { return close_; }
    [[nodiscard]] QString title() const;

Q_SIGNALS:
    void chosen(const QString& userId);
    void closed();

private:
    QListView* list_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QString title_;
};

// Over the stage of every meeting but a live room's audience: the pill with
// the number of raised hands, and the hand button. It starts the raise-hand
// service for its meeting when made. It covers the stage but takes input only
// on its own controls.
class RaiseHandOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWaveMs = 1200;
    static constexpr double kWaveLift = -6;

    RaiseHandOverlay(RaiseHandService& service, bool isHost, const QString& meetingId,
                     QWidget* stage);

    [[nodiscard]] RaiseHandPill* pill() const { return pill_; }
    [[nodiscard]] RaiseHandButton* handButton() const { return button_; }
    [[nodiscard]] bool waving() const { return wave_.state() == QAbstractAnimation::Running; }
    [[nodiscard]] double waveOffset() const { return offset_; }
    // Host: shows the hand list of the hands up now; a chosen row may speak.
    QCoro::Task<void> openHandList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void place();

    RaiseHandService& service_;
    bool host_;
    QString meetingId_;
    RaiseHandPill* pill_ = nullptr;
    RaiseHandButton* button_ = nullptr;
    QVariantAnimation wave_;
    double offset_ = 0;
    bool listOpen_ = false;
};

}  // namespace zelvora::meetings
