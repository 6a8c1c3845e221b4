#pragma once

// The composer's text as a plain string, for driving the send paths without
// a widget: the test types into it and reads what the paths left there.

#include <QString>
#include <algorithm>

#include "messaging/input_controller.h"

namespace zelvora::test {

class PlainInput : public messaging::InputController {
public:
    QString text() const override { return text_; }
    int selectionStart() const override { return std::min(anchor_, caret_); }
    int selectionEnd() const override { return std::max(anchor_, caret_); }
    void replaceRange(int start, int end, const QString& text) override {
        text_.replace(start, end - start, text);
        anchor_ = caret_ = start + int(text.size());
    }
    void clearText() override {
        text_.clear();
        anchor_ = caret_ = 0;
    }
    void focusInput() override { ++focusRequests; }

    // The text as typed, with a bare caret at `caret` (the end when below 0).
    void set(const QString& text, int caret = -1) {
        text_ = text;
        anchor_ = caret_ = caret < 0 ? int(text.size()) : caret;
    }
    void select(int anchor, int caret) {
        anchor_ = anchor;
        caret_ = caret;
    }
    int caret() const { return caret_; }

    int focusRequests = 0;

private:
    QString text_;
    int anchor_ = 0;
    int caret_ = 0;
};

}  // namespace zelvora::test
