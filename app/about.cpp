#include "app/about.h"

#include "dialog/programfiles.h"
#include "ui_about.h"

#include <QIcon>

about::about(QWidget* parent, Qt::WindowFlags)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::aboutClass>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon(programIconPath()));
}

about::~about() = default;

void about::on_btnOk_clicked()
{
    close();
}
