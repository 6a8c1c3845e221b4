#pragma once

#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace zelvora::ui {
class IconButton;
}

namespace zelvora::chat {

// A turning arc, centred, while a search runs.
class SearchSpinner : public QWidget {
public:
    explicit SearchSpinner(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QVariantAnimation turn_;
};

// The rounded search field of a search page: a glyph, the line edit and a
// clear control (hidden until shown by the page).
struct SearchBox {
    QWidget* box = nullptr;
    QLineEdit* field = nullptr;
    ui::IconButton* clear = nullptr;
};
[[nodiscard]] SearchBox makeSearchBox(QWidget* parent, const QString& placeholder);

// A back control with the chevron, named "返回".
[[nodiscard]] ui::IconButton* makeBackButton(QWidget* parent);

// A centred message: an optional glyph in a circle, a line and an optional
// second line, in the secondary colour. `title` and `detail` are the labels
// for the page to update.
struct CentredMessage {
    QWidget* widget = nullptr;
    QLabel* title = nullptr;
    QLabel* detail = nullptr;
};
[[nodiscard]] CentredMessage makeCentredMessage(QWidget* parent, bool withGlyph,
                                                const QString& title, const QString& detail);

// Closes a search page where it was opened: its route when it is the top of
// its navigator, else its detail-pane page.
void closeSearchPage(QWidget* page);

}  // namespace zelvora::chat
