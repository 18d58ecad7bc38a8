#pragma once
// The offering form: one collection ("makusanyo") of a branch, posted form-encoded to the
// primary server's "hifadhi_sadaka.php". The branch field suggests the names that
// "pata_matawi.php" lists; a submission is never queued.
#include "branch_form_widgets.h"
#include "platform/json_values.h"

#include <QDate>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class QCompleter;
class QLineEdit;
class QPushButton;
class QStringListModel;
class PageScaffold;
namespace ui {
class BusyButton;
}

namespace offerings {
// The branch names of a "pata_matawi.php" reply body: a top-level array, or an object whose
// `data` is an array, gives one upper-cased name per element (an object element its
// `jina_tawi`, else its `jina`; an element without a name gives none); any other JSON value
// gives no names. Throws AppError when `data` is present, not null and not an array.
QStringList branchNames(const Json& reply);
// Whether a "hifadhi_sadaka.php" reply object means success: `success` true, or `status`
// "success".
bool isSaved(const Json& reply);
// Said when the post was written and no whole answer came: the offering may be kept.
QString unknownOutcomeText();
// Said when the server answered 2xx with an answer that cannot be read: the script ran.
QString doneUnreadableText();
} // namespace offerings

class OfferingsPage : public QWidget {
    Q_OBJECT
public:
    explicit OfferingsPage(QWidget* parent = nullptr);

    // Bounds of the two requests (the branch list and the post).
    static std::chrono::milliseconds requestTimeout();
    static void setRequestTimeoutForTesting(std::chrono::milliseconds timeout);
    static void resetRequestTimeout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void refresh();
    QCoro::Task<void> _fetchMatawi();
    QCoro::Task<void> _selectDate();
    QCoro::Task<void> _submit();
    bool validateForm();
    void showAllSuggestions();

    // State.
    QStringList _matawi;
    std::optional<QString> _selectedHuduma;
    std::optional<QDate> _selectedDate;
    QString m_branchError;
    QString m_serviceError;
    QString m_amountError;
    // A post is under way; a further submit is ignored until it ends.
    bool _isSubmitting = false;
    bool m_refreshing = false;

    // Widgets (the two text fields hold the form's texts).
    PageScaffold* m_scaffold = nullptr;
    QLabel* m_heading = nullptr;
    branch_ui::TextField* m_branchField = nullptr;
    branch_ui::ChoiceField* m_serviceField = nullptr;
    branch_ui::TapField* m_dateField = nullptr;
    branch_ui::TextField* m_amountField = nullptr;
    ui::BusyButton* m_submitButton = nullptr;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_suggestions = nullptr;
};
