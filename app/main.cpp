/*
 * Creates the application, sets its desktop file name, shows the main window and runs the event
 * loop.
 */
#include "app/xr.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.xr4.XR4"));
    XR window;
    window.show();
    return application.exec();
}
