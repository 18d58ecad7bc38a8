#pragma once
// The constitution feedback report: on request it loads the server's analysis and the
// submissions of the public questionnaire (both form versions), filters them by zone (on the
// server) and by name (here, and on the server when the search is submitted), shows the
// analysis cards and the submissions as expandable rows, deletes a submission for users with
// the right, opens the public form, and exports three PDF documents.
#include "feedback_data.h"
#include "platform/http_client.h"
#include "platform/json_values.h"
#include "ui/snack_bar.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppBar;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class PdfDocument;
namespace ui {
class BusyButton;
class StateStack;
}

class KatibaFeedbackReportPage : public QWidget {
    Q_OBJECT
public:
    explicit KatibaFeedbackReportPage(Json currentUser, QWidget* parent = nullptr);
    ~KatibaFeedbackReportPage() override;

    const Json& currentUser() const { return m_currentUser; }

    // Tiles and extra comments shown at a time, and the step of "Onesha zaidi".
    static constexpr int kPageStep = 80;
    // Bound of each feedback request (30 s; tests shorten it).
    static std::chrono::milliseconds requestTimeout();
    static void setRequestTimeoutForTesting(std::chrono::milliseconds timeout);

    // Zone choices of the analysis shown, and the one shown as selected.
    QStringList _kandaOptions() const;
    std::optional<QString> _resolvedSelectedKanda(const QStringList& options) const;

private:
    // Rights.
    bool _isAdmin() const;
    QSet<QString> _permissions() const;
    bool _canDeleteFeedback() const;
    qint64 _requesterUserId() const;

    // Loading and requests.
    QCoro::Task<void> _loadData();
    // One load, with `query` as the server's name filter (none when empty).
    QCoro::Task<void> loadRows(QString query);
    // After an edit of the search field: when the field no longer holds the name filter the
    // rows were loaded under, so rows it passes may be missing, loads them again without one.
    void reloadIfWidened();
    // A reply and the address that gave it.
    struct FallbackReply {
        HttpResponse response;
        QString url;
    };
    static QCoro::Task<FallbackReply> sendWithFallback(std::function<HttpRequest(const QUrl&)> makeRequest, QString path);
    static QCoro::Task<FallbackReply> _getWithFallback(QString path);
    static QCoro::Task<FallbackReply> _postWithFallback(QByteArray body);

    // Rows, versions and texts of a submission.
    bool _matchesNameFilter(const Json& row);
    QList<Json> _filteredFeedbackRows();
    bool _isV2Row(const Json& row) const { return _forms.isV2Row(row); }
    katiba_feedback::V2Answers _parseV2Answers(const Json& row) { return _forms.parseV2Answers(row); }
    QString _personName(const Json& row) { return _forms.personName(row); }
    QString _personRegion(const Json& row) { return _forms.personRegion(row); }
    QString _extraCommentText(const Json& row) { return _forms.extraCommentText(row); }
    QList<Json> _extraCommentRows();
    katiba_feedback::Summary summary() const;

    // Actions.
    QCoro::Task<void> _deleteFeedback(Json row);
    QCoro::Task<void> sendDeletion(qint64 id);
    void refreshDeleteButtons();
    // After a load: a focus that the load left on no control that shows it (the report
    // replaced the part that had it) goes to the report's first control.
    void placeFocusAfterLoad();
    // After a deletion: the focus goes to the row now in the deleted one's place, else the one
    // before it, else the search field above the list.
    void focusRowInPlace(int index);
    QCoro::Task<void> _openPublicForm();
    void _openExtraCommentsReport();
    QCoro::Task<void> _exportSingleFeedbackPdf(Json row);
    QCoro::Task<void> _exportFilteredFeedbackPdf();
    QCoro::Task<void> _exportExtraCommentsPdf();
    QString _resolveExportDirectory() const;
    // Renders the document and writes it into the export folder; the file's path.
    QCoro::Task<QString> saveDocument(const PdfDocument& document, QString fileName);
    QCoro::Task<void> _shareOrOpenSavedPdf(QString filePath, QString doneText, QString subject, QString shareText);
    void _showSnackBar(const QString& text);
    void onSearchEdited(const QString& text);
    // The filtered export's "Filter jina" text: what its rows were filtered by.
    QString exportedNameFilter() const;
    void clearSearch();
    void onZoneChosen(int index);

    // View.
    void buildView();
    void refresh();
    void refreshZoneSelector();
    void rebuildAnalysis();
    void refreshList();
    QWidget* _feedbackTile(const Json& row, int index);
    QWidget* buildTileDetails(const Json& row, QWidget* parent);
    QWidget* _line(const QString& label, const QString& value, QWidget* parent);
    QWidget* _sectionHeader(const QString& title, QWidget* parent);
    QFrame* _metricCard(const QString& label, QLabel** value, const QString& objectName, const QColor& colour);
    QWidget* _groupSection(const QString& title, const QList<katiba_feedback::CountEntry>& entries, qint64 denominator,
                           const QString& objectName);
    QWidget* _extraCommentsSection(QWidget* sheet, const QList<Json>& rows);

    Json m_currentUser;

    // State.
    bool _hasRequested = false;
    bool _loading = false;
    // A deletion is being sent; the delete buttons are busy until it ends.
    bool m_deleting = false;
    // A deletion reloads the list and then places the focus itself.
    bool m_reloadAfterDeletion = false;
    std::optional<QString> _loadError;
    std::optional<QString> _selectedKanda;
    // The zone the rows shown were loaded under (their label in the filtered export).
    std::optional<QString> m_rowsKanda;
    // The name filter (trimmed) the rows shown were loaded under, sent as `q`; empty for none.
    QString m_rowsQuery;
    // The load under way (the latest started) and its `q`.
    quint64 m_loadSerial = 0;
    QString m_loadingQuery;
    Json _analyticsData = Json::object();
    QList<Json> _feedbackRows;
    katiba_feedback::FeedbackForms _forms;
    int _visibleFeedbackCount = kPageStep;
    int _visibleExtraCount = kPageStep;
    QString _nameFilter;

    // What the view shows, so it is rebuilt only when that changes.
    quint64 m_dataGeneration = 0;
    quint64 m_analysisShown = ~0ull;
    quint64 m_listGeneration = ~0ull;
    QString m_listFilter;
    int m_listShown = 0;
    QList<Json> m_listRows;
    QStringList m_zoneItemsShown;
    bool m_zoneItemsValid = false;

    // Widgets.
    AppBar* m_appBar = nullptr;
    ui::BusyButton* m_exportButton = nullptr;
    ui::BusyButton* m_refreshButton = nullptr;
    QFrame* m_reloadError = nullptr;
    QLabel* m_reloadErrorText = nullptr;
    ui::StateStack* m_bodyStack = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_totalValue = nullptr;
    QLabel* m_v2Value = nullptr;
    QLabel* m_legacyValue = nullptr;
    QComboBox* m_zoneSelector = nullptr;
    QWidget* m_analysisHost = nullptr;
    QVBoxLayout* m_analysisLayout = nullptr;
    QLineEdit* _nameSearchController = nullptr;
    QAction* m_clearAction = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_listEmpty = nullptr;
    QPushButton* m_showMore = nullptr;
};
