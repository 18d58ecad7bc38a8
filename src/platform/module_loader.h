#pragma once
// Loading the program's own modules (the shared libraries that hold the heavy platform
// libraries: Qt Network, Qt Multimedia, OpenCV, Qt WebEngine ... loaded on first use only, so
// that the program starts without them) and finding the files it ships (the face model).
//
// Where they are taken from depends on where the program runs, and on nothing else:
// - an installed program takes its modules from bin/../lib/kelmo and its shipped files from
//   bin/../share/kelmo, both found from its own place (so a moved install finds them too), and
//   from nowhere else;
// - a program run from its build tree (a marker file, kelmo-build-tree, beside it names the
//   build's modules folder and the source tree; `cmake --install` never installs it) takes its
//   modules from the build's modules folder and its shipped files from the source tree.
// No path of the build machine is built into the program.
#include "app_error.h"

#include <QFunctionPointer>
#include <QString>

// A module of the program that is not there or cannot be loaded: a fault of the installation,
// not of the network or of the data. message() says why, for the log ("kelmo_network is not
// available: not found in /usr/lib/kelmo"); a screen shows displayText(), which names the module
// and asks for the program to be installed again.
class ModuleMissingError : public PlatformError {
public:
    ModuleMissingError(const QString& module, const QString& message);
    const QString& module() const noexcept { return m_module; }
    QString displayText() const override;

private:
    QString m_module;
};

namespace module_loader {

// The name of the marker file beside a program in a build tree, and its keys (one `key=value`
// a line): `modules` (the build's modules folder) and `source` (the source tree).
inline constexpr const char* kBuildTreeMarker = "kelmo-build-tree";

// The address of `symbol` in the module `name` (e.g. "kelmo_vision_module"); the module
// stays loaded for the rest of the run. Throws ModuleMissingError("... is not available: ...")
// when the module or the symbol cannot be found, and says so on the log the first time.
QFunctionPointer resolve(const QString& name, const char* symbol);

// The file of the module `name` (`name.so` or `libname.so`) for a program in `programFolder`,
// or empty when it is not there.
QString modulePath(const QString& name, const QString& programFolder);
// The folder the modules are taken from, for a program in `programFolder`.
QString moduleFolder(const QString& programFolder);

// The path of a file shipped with the program, e.g. "assets/mobilefacenet.tflite": installed, in
// the data folder (bin/../share/kelmo, without the "assets/" part); in a build tree, in the
// source tree. Empty when it is missing.
QString shippedFile(const QString& relativePath);
// The same for a program in the folder `programFolder`.
QString shippedFile(const QString& relativePath, const QString& programFolder);

// Tests: take modules from `folder` only (empty: from the program's place again). A module
// loaded before stays loaded.
void setModuleFolderForTesting(const QString& folder);

// Whether the module has been loaded in this run (the start-up benchmark checks that it has not).
bool isLoaded(const QString& name);

} // namespace module_loader
