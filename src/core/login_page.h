#pragma once
// The sign-in screen, the application's home page.
#include <QWidget>

class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget* parent = nullptr);
};
