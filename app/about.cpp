#include "app/about.h"

#include "dialog/programfiles.h"
#include "ui_about.h"

#include <QFontMetrics>
#include <QIcon>

namespace {

// The heading has a fixed width made for a narrow dialog font; a wider desktop font
// gets a smaller size so that the heading stays whole.
void fitLabelFont(QLabel& label)
{
    QFont font = label.font();
    if (font.pointSizeF() <= 0)
        return;
    bool changed = false;
    while (QFontMetrics(font).horizontalAdvance(label.text()) > label.width() && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        changed = true;
    }
    if (changed)
        label.setFont(font);
}

} // namespace

about::about(QWidget* parent, Qt::WindowFlags)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::aboutClass>())
{
    ui->setupUi(this);
    fitLabelFont(*ui->label_2);
    setWindowIcon(QIcon(programIconPath()));
}

about::~about() = default;

void about::on_btnOk_clicked()
{
    close();
}
