#pragma once
// Loading the program's own modules: the shared libraries that hold the heavy platform
// libraries (Qt Multimedia, OpenCV) and are loaded on first use only, so that the program
// starts without them. A module is looked for in the program's "modules" folder, the program's
// folder, the installed module folder (bin/../lib/kelmo, found from the program's own place, so
// a moved install finds it too), and the build's module folder.
#include <QFunctionPointer>
#include <QString>

namespace module_loader {

// The address of `symbol` in the module `name` (e.g. "kelmo_vision_module"); the module
// stays loaded for the rest of the run. Throws AppError("... is not available: ...") when the
// module or the symbol cannot be found.
QFunctionPointer resolve(const QString& name, const char* symbol);

// The path of a file shipped with the program, e.g. "assets/mobilefacenet.tflite": looked for
// beside the program (and its parent folder), in the installed data folder (bin/../share/kelmo,
// without the "assets/" part), then in the source tree it was built from. Empty when it is
// missing.
QString shippedFile(const QString& relativePath);
// The same for a program in the folder `programFolder`.
QString shippedFile(const QString& relativePath, const QString& programFolder);

// Whether the module has been loaded in this run (the start-up benchmark checks that it has not).
bool isLoaded(const QString& name);

} // namespace module_loader
