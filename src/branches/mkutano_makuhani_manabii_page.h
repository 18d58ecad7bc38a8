#pragma once
// The assembly list: from the whole member register (read page by page through the two-server
// access), the members whose service titles name a priest, a prophet, a worker or a patron,
// grouped, counted by group and zone, and narrowed by group, zone and a free-text search.
#include "platform/json_values.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <vector>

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

namespace assembly {
// The groups in table order, each with its match words.
const QList<std::pair<QString, QStringList>>& roleGroupTable();
QString _norm(const QString& text);
bool _isQualifiedRole(const QString& role);
// The first group, in table order, one of whose words the role contains; "Nyingine" when none.
QString _detectGroup(const QString& role);
QString _fullName(const Json& row);
QString _zoneOf(const Json& row);
// The rows of one decoded reply: the reply when it is a list, else its `data`, else its
// `flat_data` (when a list), else none.
Json _extractRows(const Json& reply);
} // namespace assembly

class MkutanoMakuhaniManabiiPage : public QWidget {
    Q_OBJECT
public:
    explicit MkutanoMakuhaniManabiiPage(QWidget* parent = nullptr);

    static constexpr int kPageSize = 2000;
    // The most pages read in one load (a server that ignores `offset` would never end).
    static int maxPages();
    static void setMaxPagesForTesting(int pages);
    static void resetMaxPages();

    // For measuring: the number of rows shown.
    int shownCount() const { return int(_filtered.size()); }

private:
    struct Qualified {
        QString group;
        QString fullName;
        QString zone;
        QString role;
        QString retreat;
        QString phone;
        // The searched texts, lower-cased once.
        QString nameLower, phoneLower, roleLower, retreatLower;
    };

    void build();
    void refresh();
    QCoro::Task<void> _fetchQualifiedMembers();
    QCoro::Task<Json> _fetchAllMembers();
    void _applyFilters();
    int _countForGroup(const QString& group) const;
    int _countForKanda(const QString& zone, const QString& group) const;
    QPushButton* _buildRoleChip(const QString& group);

    // State.
    bool _isLoading = true;
    QString _error;
    QList<Qualified> _qualified;  // sorted
    // The four searched texts of every qualified row in UTF-8, in the order of _qualified, one
    // after the other, each ended by a line break; row i's begin at m_searchedFrom[i] (and
    // m_searchedFrom has one more entry, the end). Kept in one block, so a search reads them
    // in order from memory.
    QByteArray m_searched;
    std::vector<qsizetype> m_searchedFrom;
    QList<int> _filtered;
    QStringList _zoneChoices;
    QString _selectedGroup = QStringLiteral("Wote");
    QString _selectedZone = QStringLiteral("KANDA ZOTE");
    // Counts of the qualified rows by zone and group (group "" = all groups).
    QHash<QString, QHash<QString, int>> m_counts;

    PageScaffold* m_scaffold = nullptr;
    ui::BusyButton* m_refresh = nullptr;
    QLabel* m_countLine = nullptr;
    QLabel* m_shownLine = nullptr;
    QList<QPushButton*> m_chips;
    QComboBox* m_zoneBox = nullptr;
    QLineEdit* _searchController = nullptr;
    card_list::ListingBody* m_body = nullptr;
    card_list::CardListView* m_list = nullptr;
    bool m_refreshing = false;
};
