#pragma once
// Application update records: a form that stores a new release (version, installer addresses,
// notes, forced and active flags) on the primary server, and the list of the latest records.
#include "platform/json_values.h"
#include "ui/app_bar.h"
#include "ui/form_builder.h"

#include <qcoro/qcorotask.h>

class AdminBusyButton;
class QLabel;
class QVBoxLayout;
class QWidget;

class AppUpdateAdminPage : public PageScaffold {
    Q_OBJECT
public:
    explicit AppUpdateAdminPage(QWidget* parent = nullptr);
    ~AppUpdateAdminPage() override;

    // The form as a table, in the order of its fields on the screen.
    static const QList<ui::FieldSpec>& formFields();
    // A flag read back from a record: on only when its text form is exactly "1".
    static bool _flagIsOn(const Json& value);
    // Two to four groups of ASCII digits separated by dots.
    static bool _isValidVersion(const QString& trimmed);

private:
    QCoro::Task<> _loadUpdates();
    QCoro::Task<> _saveUpdate();
    void refresh();
    QWidget* recordCard(const Json& record) const;

    // State
    bool _isSaving = false;
    bool _isLoading = true;
    QList<Json> _updates;

    // Widgets
    ui::FormBuilder* m_form = nullptr;
    AdminBusyButton* m_saveButton = nullptr;
    QWidget* m_listArea = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};
