#pragma once
// Where a test finds the build it belongs to, at run time. No path of the build or source tree
// is compiled into a test: a clone in another folder then compiles each test exactly as an
// earlier clone did, and the compiler cache gives it that clone's objects. The test programs
// and the helper programs they start are built into the build tree's tests/ folder.
#include <QString>

namespace build_tree {

// The top of the build tree (what `cmake --build` and `cmake --install` are given).
QString buildFolder();
// A helper program built beside the tests ("kelmo_quit_helper").
QString helperProgram(const QString& name);

} // namespace build_tree
