#pragma once

#include <QJsonObject>
#include <memory>

#include "render/bubble_style.h"
#include "render/content_view.h"

namespace zelvora::render {

// The plain or markdown text bubble: the bubble box around a text body.
class TextBubbleView : public ContentView {
public:
    // `forceMarkdown` for content type 17. The mention highlight replaces
    // the colours when the message mentions the user and is not their own.
    TextBubbleView(const QString& bodyText, bool senderIsBot, const ContentInputs& in,
                   bool forceMarkdown);

    QSizeF layout(double maxWidth) override;
    QSizeF size() const override { return size_; }
    void paint(QPainter& painter, QPointF topLeft, const ContentPaintState& state) override;
    QList<ContentElement> elements() const override;
    ContentHit hitTest(QPointF local) const override;
    void activate(const ContentHit& hit, const ContentContext& context) override;
    QString accessibleText() const override { return body_->plainText(); }
    TextBody* selectableText() override { return body_->selectable() ? body_.get() : nullptr; }
    QPointF selectableOrigin() const override { return origin(); }
    QObject* changeNotifier() override { return body_->changeNotifier(); }
    bool scrollSideways(QPointF local, double dx) override {
        return body_->scrollSideways(local - origin(), dx);
    }

    TextBody& body() { return *body_; }
    QColor fill() const { return fill_; }
    QColor textColor() const { return textColor_; }
    BubbleRadii radii() const { return radii_; }

private:
    QPointF origin() const;

    QColor fill_;
    QColor textColor_;
    BubbleRadii radii_;
    std::unique_ptr<TextBody> body_;
    QSizeF size_;
};

// A text bubble with the quoted message above the text.
class QuotedTextBubbleView : public ContentView {
public:
    QuotedTextBubbleView(const QJsonObject& replyTo, const QString& bodyText, bool senderIsBot,
                         const ContentInputs& in);

    QSizeF layout(double maxWidth) override;
    QSizeF size() const override { return size_; }
    void paint(QPainter& painter, QPointF topLeft, const ContentPaintState& state) override;
    QList<ContentElement> elements() const override;
    ContentHit hitTest(QPointF local) const override;
    void activate(const ContentHit& hit, const ContentContext& context) override;
    QString accessibleText() const override;
    TextBody* selectableText() override { return body_->selectable() ? body_.get() : nullptr; }
    QPointF selectableOrigin() const override { return bodyOrigin_; }
    QObject* changeNotifier() override { return body_->changeNotifier(); }
    bool scrollSideways(QPointF local, double dx) override {
        return body_->scrollSideways(local - bodyOrigin_, dx);
    }

    QString quotedSender() const { return sender_; }
    QString quotedText() const { return quoted_; }
    QString quotedMessageId() const { return quotedId_; }
    QRectF quoteRect() const { return quoteRect_; }
    QColor fill() const { return fill_; }
    TextBody& body() { return *body_; }

private:
    bool isMe_;
    bool dark_;
    QColor fill_;
    QColor textColor_;
    QString sender_;
    QString quoted_;
    QString quotedId_;
    std::unique_ptr<TextBody> body_;
    QRectF quoteRect_;
    QPointF bodyOrigin_;
    QStringList quotedLines_;
    QSizeF size_;
};

// An empty body of no size (a call record that does not decode).
class EmptyContentView : public ContentView {
public:
    QSizeF layout(double) override { return {}; }
    QSizeF size() const override { return {}; }
    void paint(QPainter&, QPointF, const ContentPaintState&) override {}
    QString accessibleText() const override { return {}; }
};

// The body text from a text or markdown body: markdown when it looks like it
// (or is forced), linkified text otherwise.
[[nodiscard]] std::unique_ptr<TextBody> buildTextBody(const QString& text, bool senderIsBot,
                                                      bool isMe, const QColor& color, bool dark,
                                                      bool forceMarkdown);

}  // namespace zelvora::render
