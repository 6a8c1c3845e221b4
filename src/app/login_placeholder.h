#pragma once

#include <QWidget>

namespace zelvora {

// The first page until the real login page is wired in.
class LoginPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit LoginPlaceholder(QWidget* parent = nullptr);
};

}  // namespace zelvora
