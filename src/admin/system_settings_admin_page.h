#pragma once
// The editor of the server's system settings: the application title and dashboard subtitle,
// the seven feature switches, and maintenance mode with its message. It reads and writes the
// record through SystemSettingsService and sends no request of its own.
#include "ui/app_bar.h"
#include "ui/form_builder.h"

#include <qcoro/qcorotask.h>

class AdminBusyButton;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
struct SystemSettings;

class SystemSettingsAdminPage : public PageScaffold {
    Q_OBJECT
public:
    explicit SystemSettingsAdminPage(QWidget* parent = nullptr);
    ~SystemSettingsAdminPage() override;

    // The form as a table: the eleven settings keys with their controls, in record order.
    static const QList<ui::FieldSpec>& formFields();

private:
    QCoro::Task<> _load();
    QCoro::Task<> _save();
    void fill(const SystemSettings& settings);
    SystemSettings readForm() const;
    void refresh();

    // State
    bool _isLoading = true;
    bool _isSaving = false;
    // The load failed while the service had only its built-in defaults to give.
    bool _showsDefaultsAfterFailedLoad = false;

    // Widgets
    ui::FormBuilder* m_form = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_defaultsWarning = nullptr;
    AdminBusyButton* m_saveButton = nullptr;
};
