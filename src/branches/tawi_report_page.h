#pragma once
// The branch report: every stored branch record from the primary server, shown for one zone
// (or for the branches without a zone) as cards, with a count and a local search over name,
// region, district, zone and sub-zone. A card opens a details sheet with the record and its
// certificate; a branch without a zone gets one through the set-zone dialog.
#include "platform/json_values.h"

#include <QList>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class PageScaffold;
namespace ui {
class BusyButton;
}
namespace card_list {
class CardListView;
class ListingBody;
}

class TawiReportPage : public QWidget {
    Q_OBJECT
public:
    explicit TawiReportPage(QWidget* parent = nullptr);

    static constexpr int kSearchPauseMs = 250;

    // For measuring: the rows shown after the last filter run, and the filter run itself.
    int shownCount() const { return int(_filtered.size()); }
    void applyFiltersNow() { _applyFilters(); }

private:
    void build();
    void refresh();
    QCoro::Task<void> _fetchMatawi();
    void _applyFilters();
    void _onSearchChanged();
    void _showTawiDetails(const Json& row);
    void _openCheti(const QString& chetiPath, const QString& jinaTawi);
    QCoro::Task<void> _showEditKandaDialog(Json row);
    QCoro::Task<void> _updateTawiKanda(qint64 id, QString kanda, QString kandaNdogo);
    static QStringList zoneChoices();

    // State.
    bool _isLoading = true;
    // A zone update is being sent; "Weka Kanda" is ignored until it ends.
    bool m_updatingKanda = false;
    QString _error;
    QList<Json> _allRows;
    QList<int> _filtered;  // indexes into _allRows, in the server's order
    std::optional<QString> _selectedKanda;
    QTimer _debounce;

    PageScaffold* m_scaffold = nullptr;
    ui::BusyButton* m_refresh = nullptr;
    QComboBox* m_zoneBox = nullptr;
    QLineEdit* _searchController = nullptr;
    QLabel* m_countLine = nullptr;
    card_list::ListingBody* m_body = nullptr;
    card_list::CardListView* m_list = nullptr;
};
