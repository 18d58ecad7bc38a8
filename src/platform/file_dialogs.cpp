/*
 * Shows Qt file dialogs without blocking and turns their signals into one awaited result. openFile
 * and saveFile configure a dialog and hand it to runDialog, which opens it and waits for a relay
 * object to report a path or nothing. Selection, rejection and destruction of the dialog all lead
 * to the relay's finish, which lets only the first of them through. Callers reach the dialogs
 * through instance, which a test can redirect.
 */
#include "file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace {
FileDialogs*& current()
{
    static FileDialogs* dialogs = nullptr;
    return dialogs;
}

// Ends the wait on a dialog with the chosen path, or with nothing when it is rejected or
// destroyed (its parent window closed).
class DialogRelay : public QObject {
    Q_OBJECT
public:
    // The relay is a child of the dialog, so it needs no owner of its own and is deleted along
    // with it.
    explicit DialogRelay(QFileDialog* dialog) : QObject(dialog)
    {
        connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { finish(path); });
        connect(dialog, &QFileDialog::rejected, this, [this] { finish(std::nullopt); });
    }
    // Several signals can arrive for one dialog: after a file is chosen, the later deletion emits
    // destroyed and calls this again. The flag is set before the signal goes out, so a call made
    // during the emission is ignored too.
    void finish(std::optional<QString> path)
    {
        if (m_done)
            return;
        m_done = true;
        emit done(path);
    }
signals:
    void done(std::optional<QString> path);

private:
    bool m_done = false;
};

QCoro::Task<std::optional<QString>> runDialog(QFileDialog* dialog)
{
    // The dialog may be gone when the wait ends, for instance with its parent window; the guard is
    // null then, and deleteLater is skipped.
    QPointer<QFileDialog> guard = dialog;
    auto* relay = new DialogRelay(dialog);
    // QObject emits destroyed before it deletes its children, so the relay is still there to end
    // the wait.
    QObject::connect(dialog, &QObject::destroyed, relay, [relay] { relay->finish(std::nullopt); });
    dialog->open();
    const std::optional<QString> path = co_await qCoro(relay, &DialogRelay::done);
    if (guard)
        guard->deleteLater();
    if (!path || path->isEmpty())
        co_return std::nullopt;
    co_return path;
}
} // namespace

FileDialogs& FileDialogs::instance()
{
    static SystemFileDialogs system;
    return current() ? *current() : system;
}

void FileDialogs::setInstance(FileDialogs* dialogs)
{
    current() = dialogs;
}

// For Custom, the extensions "pdf" and "txt" give "(*.pdf *.txt)"; the other types ignore the
// list.
QString FileDialogs::nameFilter(FileType type, const QStringList& extensions)
{
    switch (type) {
    case FileType::Image:
        return QStringLiteral("Picha (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic)");
    case FileType::Custom: {
        QStringList patterns;
        for (const QString& e : extensions)
            patterns << QStringLiteral("*.") + e;
        return QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
    }
    case FileType::Any:
        break;
    }
    return QStringLiteral("(*)");
}

namespace {

// The user's folder of that kind when it exists, else the home folder.
QString startFolder(QStandardPaths::StandardLocation kind)
{
    const QString folder = QStandardPaths::writableLocation(kind);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

} // namespace

QCoro::Task<std::optional<QString>> SystemFileDialogs::openFile(QWidget* parent, OpenOptions options)
{
    // The dialog belongs to the top-level window around parent, so it is destroyed with that
    // window; without a parent, runDialog's deleteLater is what frees it.
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, options.title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(nameFilter(options.type, options.extensions));
    dialog->setDirectory(startFolder(QStandardPaths::HomeLocation));
    co_return co_await runDialog(dialog);
}

QCoro::Task<std::optional<QString>> SystemFileDialogs::saveFile(QWidget* parent, SaveOptions options)
{
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, options.title);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Qt's option is the negative one, so the flag is inverted.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !options.confirmOverwrite);
    if (!options.extensions.isEmpty()) {
        dialog->setNameFilter(nameFilter(FileType::Custom, options.extensions));
        // A name typed without a suffix gets the first extension: "report" becomes "report.pdf"
        // when "pdf" comes first.
        dialog->setDefaultSuffix(options.extensions.first());
    }
    // A bare suggested name starts in the user's downloads folder, not in the folder the
    // program happened to be started from.
    dialog->setDirectory(startFolder(QStandardPaths::DownloadLocation));
    if (!options.defaultFileName.isEmpty())
        dialog->selectFile(options.defaultFileName);
    co_return co_await runDialog(dialog);
}

#include "file_dialogs.moc"
