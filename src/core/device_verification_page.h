#pragma once
// Asks the operating system to verify the user by fingerprint and says how it went in a
// transient message. The outcome is not kept and unlocks nothing.
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class BiometricAuth;
class PageScaffold;
class QLabel;
class QPushButton;

class DeviceVerificationPage : public QWidget {
    Q_OBJECT
public:
    explicit DeviceVerificationPage(QWidget* parent = nullptr);
    ~DeviceVerificationPage() override;

private:
    // Runs one check and reports it; a press while a check runs is ignored.
    QCoro::Task<void> _authenticateWithFingerprint();
    QPushButton* _buildAuthButton(const QString& label, std::function<void()> action);
    void refresh();

    // The operating system's user authentication, created with the screen.
    std::unique_ptr<BiometricAuth> m_auth;
    PageScaffold* m_scaffold;
    QLabel* m_icon = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_description = nullptr;
    QPushButton* m_button = nullptr;
    // A check is under way.
    bool m_checking = false;
};
