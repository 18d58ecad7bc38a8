#pragma once
// The sign-in screen, the application's home page and the page every sign-out returns to.
// Signs in online through the two servers (with fail-over), completes the record with the
// user's zone scope, remembers the sign-in for offline use and opens the dashboard; when the
// servers cannot be reached, the remembered sign-in lets the same user in offline.
#include "platform/json_values.h"
#include "ui/snack_bar.h"

#include <QWidget>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
namespace ui {
class Spinner;
}

class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget* parent = nullptr);

    // The sign-in button's action.
    QCoro::Task<void> loginUser();

    // Time-out of the sign-in request and of the zone lookup (10 s); tests shorten it.
    static void setRequestTimeoutForTesting(std::chrono::milliseconds timeout);
    static void resetRequestTimeout();

    // Readers of the two replies (the sign-in uses them; the fuzz targets run them on any text).
    struct SignInReply {
        bool success = false;
        Json user;       // an object; empty when the reply has none
        QString message; // the refusal's text, empty when there is none
    };
    // Throws AppError when the reply is not JSON, not an object, or its `user` is not an
    // object or its `message` not text.
    static SignInReply _readSignInReply(const QString& body);
    // The zone scope listed for `email` in a user list reply, trimmed and in upper case.
    static std::optional<QString> _zoneScopeFromUserList(const QString& body, const QString& email);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<Json> _enrichUserZoneScope(Json user);
    // durationMs <= 0: the message stays until the user dismisses it.
    void _showMessage(const QString& text, SnackBar::Kind kind, int durationMs = 4000);
    void openDashboard(const Json& user);
    void applyTexts();
    void applyWidth();
    void refresh();

    bool _isLoading = false;
    bool _settingsFetched = false;
    bool m_wide = false;

    QComboBox* m_language = nullptr;
    QFrame* m_card = nullptr;
    QHBoxLayout* m_cardRow = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_emailLabel = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_forgot = nullptr;
    QPushButton* m_login = nullptr;
    ui::Spinner* m_spinner = nullptr;
    QLabel* m_copyright = nullptr;
};
