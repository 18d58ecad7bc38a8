#pragma once
// Native file dialogs: open one file (of image type, or filtered by extensions) and save-as.
// Each call is awaited; the result is the chosen path, or nothing when the user cancels.
// The real dialogs never block the event loop; tests set a fake in with setInstance().
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

class FileDialogs {
public:
    enum class FileType { Any, Image, Custom };

    struct OpenOptions {
        FileType type = FileType::Any;
        QStringList extensions;  // without dots, for FileType::Custom
        QString title;
    };
    struct SaveOptions {
        QString title;
        QString defaultFileName;
        QStringList extensions;  // without dots
        // Ask before an existing file is replaced.
        bool confirmOverwrite = true;
    };

    virtual ~FileDialogs() = default;

    virtual QCoro::Task<std::optional<QString>> openFile(QWidget* parent, OpenOptions options) = 0;
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, SaveOptions options) = 0;

    // The dialogs in use: the system's unless a test set others (nullptr restores the system's).
    static FileDialogs& instance();
    static void setInstance(FileDialogs* dialogs);

    // The name filter of a file type ("Images (*.png *.jpg ...)").
    static QString nameFilter(FileType type, const QStringList& extensions);
};

// QFileDialog opened with open() (never exec()); its fileSelected or rejected signal ends the wait.
class SystemFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(QWidget* parent, OpenOptions options) override;
    QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, SaveOptions options) override;
};
