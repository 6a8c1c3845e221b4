#pragma once

#include <QJsonObject>
#include <QString>

#include "wallet/wallet_page.h"

class QUrl;

namespace zelvora::wallet {

// The block explorer's transaction page without the hash:
// ZELVORA_EXPLORER_TX_URL when set (scripts/run.sh points it at the
// devserver), else a public explorer. The setter wins (tests); empty resets.
[[nodiscard]] QString explorerTxUrlPrefix();
void setExplorerTxUrlPrefix(const QString& prefix);
// The prefix followed by the hash as one percent-encoded path segment.
[[nodiscard]] QUrl explorerTxUrl(const QString& hash);
// Opens the transaction in the external browser (http and https only);
// false when nothing was opened.
bool openInExplorer(const QString& hash);

// Status presentation of a deposit or withdrawal.
struct TransactionStatusLook {
    QColor colour;  // invalid: the palette's secondary grey
    QString label;
};
[[nodiscard]] TransactionStatusLook transactionStatusLook(int status, bool withdrawal);
// The explanation under the facts (with "驳回原因: " on a second line for a
// rejected withdrawal that names its reason).
[[nodiscard]] QString transactionExplanation(const QJsonObject& record);
// "yyyy-MM-dd HH:mm:ss" in local time; "—" for 0.
[[nodiscard]] QString detailTimeText(qint64 createdAtMs);

// One deposit or withdrawal: amount and state, the explanation, the facts
// (with copy buttons for the hash and the address) and the explorer button.
class TransactionDetailPage : public WalletPage {
    Q_OBJECT
public:
    explicit TransactionDetailPage(QJsonObject record, QWidget* parent = nullptr);

    [[nodiscard]] const QJsonObject& record() const { return record_; }

private:
    QJsonObject record_;
};

// The record a deposit ("deposit") or withdrawal notice opens: type 0 or 1,
// its amount ("0" when it had none), its "txHash", "address" and "time", and
// status 1.
[[nodiscard]] QJsonObject noticeTransactionRecord(const QString& content, int kind,
                                                  const QString& amount);
// The tap of a wallet notice: its detail page, in the detail pane on wide
// windows, else pushed on the nearest navigator.
void openNoticeTransaction(QWidget* context, const QString& content, int kind,
                           const QString& amount);

}  // namespace zelvora::wallet
