#pragma once

#include <QWidget>

namespace zelvora::chat {

// What stands in the composer's place where the user cannot write: an
// official account ("官方公众号") or a muted group member.
class ReplacementBar : public QWidget {
    Q_OBJECT
public:
    enum class Kind { official, muted };

    explicit ReplacementBar(QWidget* parent = nullptr);

    // For `muted`, `isMuted` chooses "您已被禁言" over the mute-all text.
    void setKind(Kind kind, bool isMuted);
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] QString text() const { return text_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Kind kind_ = Kind::official;
    QString text_;
};

}  // namespace zelvora::chat
