#pragma once

#include <QWidget>

#include "ui/chat_page_factory.h"

namespace zelvora::test {

// For tests of pages that open conversations without the chat page's folder:
// a bare page that remembers what it was opened with. Real start-up wiring
// never makes it; a test installs it with StandInChatPages.
class StandInChatPage : public QWidget {
    Q_OBJECT
public:
    explicit StandInChatPage(const ui::ChatRouteArgs& args, QWidget* parent = nullptr);
    const ui::ChatRouteArgs& args() const { return args_; }
    // The conversation's name, else its id.
    QString title() const;

private:
    ui::ChatRouteArgs args_;
};

// Installs StandInChatPage as the chat page factory for its lifetime; the
// factory is removed again (nothing installed) when it goes.
class StandInChatPages {
public:
    StandInChatPages();
    ~StandInChatPages();
    StandInChatPages(const StandInChatPages&) = delete;
    StandInChatPages& operator=(const StandInChatPages&) = delete;
};

}  // namespace zelvora::test
