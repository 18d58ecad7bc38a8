#pragma once
// The general-assembly delegate report: every registered delegate from the primary server,
// narrowed by zone and a local search over names, zone, branch and role.
#include "platform/json_values.h"

#include <QList>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class PageScaffold;
namespace ui {
class BusyButton;
}
namespace card_list {
class CardListView;
class ListingBody;
}

class WajumbeMkutanoMkuuReportPage : public QWidget {
    Q_OBJECT
public:
    explicit WajumbeMkutanoMkuuReportPage(QWidget* parent = nullptr);
    static constexpr int kSearchPauseMs = 250;

private:
    void build();
    void refresh();
    QCoro::Task<void> _fetchData();
    void _applyFilters();
    void _onSearchChanged();
    void _previewIdCard();

    bool _isLoading = true;
    QString _error;
    QList<Json> _allRows;
    QList<int> _filtered;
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
