#pragma once
// The national asset report: the national-level asset records as expandable cards with a
// total and a search over asset name and region, map and attachment links, place names
// looked up from the coordinates through the public reverse-geocoding service (filled in as
// they arrive, paced and bounded), and an XLSX export handed to the share facility.
#include "platform/json_values.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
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
class ExpandableCard;
class ReportBody;
}

class MaliKitaifaReportsPage : public QWidget {
    Q_OBJECT
public:
    explicit MaliKitaifaReportsPage(QWidget* parent = nullptr);
    ~MaliKitaifaReportsPage() override;

    // Bound of the list request (60 s); bound of each place lookup (10 s); the least time
    // between the starts of two place lookups (1 s, the public service's usage policy). Shared
    // by every open report. Tests shorten them.
    static std::chrono::milliseconds listTimeout();
    static std::chrono::milliseconds lookupTimeout();
    static std::chrono::milliseconds lookupInterval();
    static void setTimingForTesting(std::chrono::milliseconds list, std::chrono::milliseconds lookup,
                                    std::chrono::milliseconds interval);
    // Told the moment each place lookup leaves (of every open report), so tests can check the
    // gaps as the client kept them. Empty: nobody is told.
    using LookupObserver = std::function<void(std::chrono::steady_clock::time_point)>;
    static void setLookupObserverForTesting(LookupObserver observer);

    // The place names found so far, by coordinate text.
    const QHash<QString, QString>& placeCache() const { return _placeCache; }

private:
    QCoro::Task<void> fetchMali();
    QCoro::Task<void> _enrichLocationDetails(quint64 load);
    QCoro::Task<std::optional<QString>> _reverseGeocodeGps(QString gps);
    void _onSearchChanged();
    void applySearch();
    QCoro::Task<void> _openAttachment(QString attachment);
    QCoro::Task<void> _openMapLocation(QString gps, QString place);
    QCoro::Task<void> _exportToExcel();
    QCoro::Task<void> _exportToPdf();
    // A new folder of the user's own for one export file; it is removed (with the file) when
    // the returned folder goes, once the file has been handed on.
    static std::unique_ptr<QTemporaryDir> privateExportFolder();
    // Hands a written export to the share facility. When that fails, a copy is kept in the
    // user's downloads folder (documents without one) and the message says where, with
    // "Fungua" to open it.
    QCoro::Task<void> shareOrKeep(QString path);
    // Copies `path` into that folder under its own name, or a name of its own when one of that
    // name is there (an earlier export is never replaced); the copy's path.
    static QString keepExport(const QString& path);
    void _showMessage(const QString& text);
    // A failure, in the error style.
    void _showError(const QString& text);

    void buildView();
    void refresh();
    void applyTexts();
    QWidget* _buildDetailedCard(int recordIndex);
    QWidget* buildCardDetails(int recordIndex, QWidget* parent);
    void placeChanged(int recordIndex);

    // State. _filteredRecords holds positions in _allRecords.
    QList<Json> _allRecords;
    QList<int> _filteredRecords;
    bool _isLoading = true;
    QTimer _searchDebounce;
    QHash<QString, QString> _placeCache;
    quint64 m_load = 0;  // the load whose records are shown (their lookups stop when it changes)
    // Why the last load shows no list: a reply larger than the client reads. Other failures
    // leave the previous list on screen without a word.
    std::optional<QString> m_loadError;

    // What the list shows, so it is rebuilt only when that changes.
    quint64 m_generation = 0;
    quint64 m_listShown = ~0ull;
    QHash<int, QPointer<mali_reports::ExpandableCard>> m_cards;

    // Widgets.
    AppBar* m_appBar = nullptr;
    QToolButton* m_pdfButton = nullptr;
    QToolButton* m_excelButton = nullptr;
    ui::BusyButton* m_refreshButton = nullptr;
    QLabel* m_totalLabel = nullptr;
    QLabel* m_totalValue = nullptr;
    QLineEdit* _searchController = nullptr;
    mali_reports::ReportBody* m_body = nullptr;
};
