#pragma once
// The branch asset report: the branch-level asset records as expandable cards, searched by
// branch, region and district, with each record's movable assets and livestock, a link to its
// registration document and a map link for its place.
#include "platform/json_values.h"

#include <QList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class AppBar;
class QLabel;
class QLineEdit;
class QToolButton;

namespace ui {
class BusyButton;
}

namespace mali_reports {
class ReportBody;
}

class MaliTawiReportsPage : public QWidget {
    Q_OBJECT
public:
    explicit MaliTawiReportsPage(QWidget* parent = nullptr);
    ~MaliTawiReportsPage() override;

    // Bound of the list request (the server gives no bound of its own; 60 s).
    static std::chrono::milliseconds requestTimeout();
    static void setRequestTimeoutForTesting(std::chrono::milliseconds timeout);

private:
    QCoro::Task<void> _fetchData();
    void _applyFilter();
    void _onSearchChanged();
    QCoro::Task<void> _openAttachment(QString documentPath);
    QCoro::Task<void> _openMapLocation(QString gps, QString place);
    void _showMessage(const QString& text);

    void buildView();
    void refresh();
    // Of the record at `index` in _allRecords (cards refer to their record, they hold no copy:
    // a record carries its photo).
    QWidget* _buildRecordCard(int index);
    QWidget* _buildRecordDetails(int index, QWidget* parent);
    QWidget* _buildMaliHamishikaList(const Json& items, QWidget* parent);
    QWidget* _buildMifugoList(const Json& items, QWidget* parent);

    // State.
    QList<Json> _allRecords;
    QList<int> _filteredRecords; // positions in _allRecords
    bool _isLoading = true;
    std::optional<QString> _error;
    QTimer _searchDebounce;

    // What the list shows, so it is rebuilt only when that changes.
    quint64 m_generation = 0;
    quint64 m_listShown = ~0ull;

    // Widgets.
    AppBar* m_appBar = nullptr;
    ui::BusyButton* m_refreshButton = nullptr;
    QLineEdit* _searchController = nullptr;
    QLabel* m_total = nullptr;
    mali_reports::ReportBody* m_body = nullptr;
};
