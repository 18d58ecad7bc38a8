#pragma once
// The folder where exported reports are kept for the user: Downloads, else Documents, made when
// it is missing. Throws AppError with the text the screens show when there is none.
#include <QString>

QString exportFolder();
