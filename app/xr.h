#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <memory>

class QAction;
class QMenu;
class QMimeData;
class QRegularExpressionValidator;
class about;
class dialg;

namespace Ui {
class XRClass;
}

// The main window: choose one of the four tasks, pick the file or folder, type the
// key, start. While a picker or a task runs the window is blurred, does not react and
// refuses to close.
class XR : public QMainWindow
{
    Q_OBJECT

public:
    explicit XR(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~XR() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void encfile();
    void decfile();
    void encfolder();
    void decfolder();
    void on_btnEncryptDecrypt_clicked();
    void on_btnBrowse_clicked();
    void showhelp();
    void showabout();
    void reactToToggle();
    void on_txtKey_textChanged();
    // A task that an earlier run could not finish (a crash, a kill, a power cut) is
    // offered for recovery as soon as the window is up.
    void offerInterruptedTasks();

private:
    enum class Selection { Picker, Given };
    // One selection step: the texts of the task, then the path (from the picker, or the
    // one given by a drop), then the path is accepted or the shown one stays.
    void selectTask(qint32 kind, Selection source, const QByteArray& givenPath = QByteArray());
    void acceptPath(const QByteArray& path);
    void setBusy(bool on);
    void setBlur(bool on);
    void createActions();
    // The task kind a dropped item selects, or 0 when the drop is refused.
    qint32 dropKind(const QMimeData* data, QByteArray& path) const;

    friend class TestMainWindow;

    std::unique_ptr<Ui::XRClass> ui;
    QByteArray filePath;
    QByteArray folderPath;
    qint32 taskKind = 1;
    bool busy = false;
    about* aboutDialog = nullptr;
    dialg* taskDialog = nullptr;
    QRegularExpressionValidator* keyValidator = nullptr;
    QMenu* taskMenu = nullptr;
    QMenu* helpMenu = nullptr;
};
