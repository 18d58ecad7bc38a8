#pragma once
// The all-levels asset report: every stored asset of the four levels, one row per asset
// (a submission's main asset and each item of its lists), loaded page by page from the unified
// report script, else level by level from the list scripts; filtered by level and by a search
// text, listed as expandable cards, and each one opened as a single-asset report that the
// server composes when it can (else composed here), which the user can copy.
#include "asset_report_rows.h"

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class AppBar;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ui {
class BusyButton;
}

namespace mali_reports {
class ReportBody;
}

class MaliZoteReportsPage : public QWidget {
    Q_OBJECT
public:
    explicit MaliZoteReportsPage(QWidget* parent = nullptr);
    ~MaliZoteReportsPage() override;

    // Rows of the unified script asked for in one page, pages at most, the server's scan bound.
    static constexpr int kPageLimit = 800;
    static constexpr int kMaxPages = 50;
    static constexpr int kScanLimit = 20000;
    // Cards shown at a time, and the step of "Onesha zaidi".
    static constexpr int kCardStep = 50;

    // Bound of each list request (the scripts give none of their own; 60 s) and of each
    // single-asset report address (20 s). Tests shorten them.
    static std::chrono::milliseconds listTimeout();
    static std::chrono::milliseconds reportTimeout();
    static void setTimeoutsForTesting(std::chrono::milliseconds list, std::chrono::milliseconds report);

private:
    // Loading.
    QCoro::Task<void> _fetchAllAssets();
    QCoro::Task<std::optional<QList<mali_reports::AssetReportRow>>> _fetchFromUnifiedEndpoint();
    QCoro::Task<QList<mali_reports::AssetReportRow>> legacyPass();

    // Filters.
    void _onSearchChanged();
    void _applyFilter();
    QStringList _levels() const;
    void onLevelChosen(int index);

    // Actions.
    QCoro::Task<void> _openMap(QString gps, QString place);
    QCoro::Task<void> _showAssetReport(mali_reports::AssetReportRow row);
    QCoro::Task<std::optional<QString>> _fetchAssetReportTextFromApi(mali_reports::AssetReportRow row);
    void showReportSheet(const QString& title, const QString& text);
    void _showMessage(const QString& text);

    // View.
    void buildView();
    void refresh();
    void refreshLevels();
    void refreshList();
    QWidget* _buildCard(const mali_reports::AssetReportRow& row);
    QWidget* buildCardDetails(const mali_reports::AssetReportRow& row, QWidget* parent);

    // State. _allRows is the rows of the index; _filteredRows the positions of the rows shown.
    mali_reports::RowIndex m_index;
    QList<int> _filteredRows;
    bool _isLoading = true;
    std::optional<QString> _error;
    QString _selectedLevel = QStringLiteral("ZOTE");
    QTimer _searchDebounce;
    int m_cardsWanted = kCardStep;

    // What the list shows, so it is rebuilt only when that changes.
    quint64 m_generation = 0;
    quint64 m_listShown = ~0ull;
    int m_cardsShown = 0;
    QStringList m_levelItems;

    // Widgets.
    AppBar* m_appBar = nullptr;
    ui::BusyButton* m_refreshButton = nullptr;
    QLineEdit* _searchController = nullptr;
    QComboBox* m_levelSelector = nullptr;
    QLabel* m_total = nullptr;
    mali_reports::ReportBody* m_body = nullptr;
    QPushButton* m_showMore = nullptr;
};
