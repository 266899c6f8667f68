#pragma once

#include <QByteArray>
#include <QString>

// Files that come with the program ("logo.ico", "XR_Help.pdf"): beside the program in a
// build, in <prefix>/share/xr4 once installed. When neither has the file, the path
// beside the program, so that a failure names the place where it was expected.
[[nodiscard]] QByteArray programFile(const char* name);
[[nodiscard]] QString programIconPath();
