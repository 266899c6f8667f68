#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class aboutClass;
}

// The terms of use and copyright notice, shown from the help menu.
class about : public QDialog
{
    Q_OBJECT

public:
    explicit about(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~about() override;

private slots:
    void on_btnOk_clicked();

private:
    std::unique_ptr<Ui::aboutClass> ui;
};
