#include "app/xr.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    XR window;
    window.show();
    return application.exec();
}
