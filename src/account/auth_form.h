#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "account/auth_metrics.h"
#include "ui/widgets/link_button.h"

class QLabel;
class QSpacerItem;
class QVBoxLayout;

namespace zelvora {

namespace ui {
class LoginTextField;
}

// The column of the login or register form: its title with the short accent
// bar, then rows and gaps given in design units. Every size and font is
// derived again by applyMetrics(), which the page frame runs whenever the
// arrangement, the window's height or the screen scale changes.
class AuthForm : public QWidget {
    Q_OBJECT
public:
    using Applier = std::function<void(const AuthMetrics&)>;

    explicit AuthForm(const QString& title, QWidget* parent = nullptr);

    // A vertical gap; a shrinkable one gives way in a short window.
    void addGap(double design, bool shrinks = true);
    void addRow(QWidget* row, Qt::Alignment alignment = {});
    // The field's label above it, 8 apart; the label also names the field
    // for a screen reader.
    QLabel* addField(const QString& label, ui::LoginTextField* field);
    // A line shown only while it has text (an error under a field): `gap`
    // above it belongs to the line.
    QLabel* addMessage(double gap, bool shrinks, const TextStyle& style, const QColor& color);
    // A text link in the font of the text links.
    ui::LinkButton* addLink(QList<ui::LinkButton::Run> runs, Qt::Alignment alignment);
    // Anything else that follows the metrics.
    void onMetrics(Applier apply);

    void applyMetrics(const AuthMetrics& m);
    // The shrinkable gaps shown, at fit 1.
    [[nodiscard]] double shrinkableHeight(const AuthMetrics& m) const;

private:
    struct Shrinkable {
        double design;
        QPointer<QWidget> owner;  // the gap counts while its owner shows
        bool owned;
    };
    QVBoxLayout* column_;
    QList<Applier> appliers_;
    QList<Shrinkable> shrinkable_;
};

}  // namespace zelvora
