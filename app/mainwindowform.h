#ifndef VELORA_APP_MAINWINDOWFORM_H
#define VELORA_APP_MAINWINDOWFORM_H

class QGraphicsView;
class QGridLayout;
class QMainWindow;
class QStatusBar;
class QWidget;

// The main window's form: a graphics view filling the window and a status
// bar. The form holds pointers only; the window's object tree owns the widgets.
class MainWindowForm
{
public:
    QWidget* centralWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    QGraphicsView* graphicsView = nullptr;
    QStatusBar* statusBar = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

#endif
