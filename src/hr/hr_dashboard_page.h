#pragma once
// The human-resources screen: a dark sidebar of thirteen entries and a content area with one
// view at a time (the summary, the ten registers, the reports and the analytics). It loads the
// ten registers, the summary and the analytics together when it opens, on Refresh and after
// every change it sends; changes run one at a time, each followed by a reload.
#include "hr_employee.h"
#include "hr_registers.h"
#include "hr_repository.h"
#include "platform/json_values.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <array>
#include <vector>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class HrRecordsView;
class HrRegisterView;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
namespace ui {
class BusyButton;
class Spinner;
class StateStack;
}

class HrDashboardPage : public QWidget {
    Q_OBJECT
public:
    explicit HrDashboardPage(QWidget* parent = nullptr);
    ~HrDashboardPage() override;

    // The header title of a view key ("HR" for a key that is no view).
    static QString headerTitle(const QString& viewKey);

    // Private operations that the screen's own helpers also read back in tests.
    static qint64 _toId(const Json& value);
    static qint64 _toInt(const Json& value);
    static double _toDouble(const Json& value);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Loading and saving.
    QCoro::Task<void> _loadAllData();
    QCoro::Task<void> _saveWithLoader(std::function<QCoro::Task<void>()> action);
    // Asks before a deletion; "Ndio, Futa" starts `action` with the press itself.
    QCoro::Task<void> _confirmDelete(QString word, std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> _deleteByModule(QString module, qint64 id);
    // The actions that _saveWithLoader runs: plain coroutines that hold their arguments.
    QCoro::Task<void> deleteInModule(QString module, qint64 id);
    QCoro::Task<void> addAndClear(const hr::HrRegister* reg, Json body, QPointer<HrRegisterView> form);

    // The register families, each driven by its register's table.
    QCoro::Task<void> _submit(const hr::HrRegister& reg);
    QCoro::Task<void> _showEditDialog(const hr::HrRegister& reg, Json row);
    QCoro::Task<void> _changeStatus(const hr::HrRegister& reg, Json row);
    void _saveStatus(const hr::HrRegister& reg, const Json& row, qint64 id, const QString& chosen);
    QCoro::Task<void> _deleteRow(const hr::HrRegister& reg, Json row);
    void onRowAction(const hr::HrRegister& reg, int row, hr::RowAction action);

    // Rows shown by a register (the employees after the search).
    QList<Json> rowsOf(hr::Source source) const;
    // The positions in _employees of the employees to show, in the order loaded.
    QList<int> _filteredEmployees() const;
    // Builds, once per load, the employees' rows and the lower-case texts the search looks in.
    void indexEmployees();
    int countOf(hr::Source source) const;

    // View.
    void build();
    QWidget* _buildSidebar();
    QWidget* _buildHeader();
    QWidget* _buildDashboardView();
    QWidget* _buildReportsView();
    QWidget* _buildAnalyticsView();
    void refresh();
    void refreshData();
    void refreshEmployees();
    void showMessage(const QString& text);

    HrRepository _repository;

    // State.
    QString _currentView = QStringLiteral("dashboard");
    bool _isLoading = true;
    bool _isSaving = false;
    std::optional<QString> _loadError;
    QList<HrEmployee> _employees;
    QList<Json> _attendance;
    QList<Json> _leaveRequests;
    QList<Json> _payroll;
    QList<Json> _performances;
    QList<Json> _recruitments;
    QList<Json> _trainings;
    QList<Json> _disciplinaryCases;
    QList<Json> _essRequests;
    QList<Json> _complaints;
    Json _summary = Json::object();
    Json _analytics = Json::object();
    QString _employeeQuery;
    // Per employee, in the order loaded: its row as the table shows it, and the lower-case
    // full name, role, station, phone and contract, which the search looks in: each on its
    // own, and all five in UTF-8 one after the other, each ended by a line break, for all
    // employees in one block (read in order by a search): employee i's begin at
    // m_employeeSearchFrom[i], which has one more entry, the end.
    QList<Json> m_employeeRows;
    std::vector<std::array<QString, 5>> m_employeeSearchKeys;
    QByteArray m_employeeSearched;
    std::vector<qsizetype> m_employeeSearchFrom;

    // Each load has a number; only the latest one applies its results.
    quint64 m_loadNumber = 0;
    // A load has ended (whatever its outcome): later loads leave the views shown.
    bool m_loadEnded = false;
    quint64 m_dataGeneration = 0;
    quint64 m_dataShown = ~0ull;

    // Widgets.
    QButtonGroup* m_navGroup = nullptr;
    QHash<QString, QToolButton*> m_navButtons;
    QToolButton* m_backButton = nullptr;
    QLabel* m_headerTitle = nullptr;
    ui::BusyButton* m_refreshButton = nullptr;
    ui::Spinner* m_savingIndicator = nullptr;
    QLabel* m_loadErrorLabel = nullptr;
    ui::StateStack* m_body = nullptr;
    QStackedWidget* m_views = nullptr;
    QHash<QString, QWidget*> m_viewWidgets;
    QHash<QString, HrRegisterView*> m_registerViews;
    // The register view whose addition is being saved.
    QPointer<HrRegisterView> m_addingView;
    QLineEdit* _employeeSearch = nullptr;
    QHash<QString, QLabel*> m_values;  // summary, report and count labels by name
    QHash<QString, HrRecordsView*> m_analyticsTables;
};
