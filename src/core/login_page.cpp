#include "login_page.h"

#include <QLabel>
#include <QVBoxLayout>

// Stand-in until the sign-in screen is built.
LoginPage::LoginPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loginPage"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("KELMO"), this), 0, Qt::AlignCenter);
}
