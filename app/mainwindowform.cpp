/*
 * Builds the main window's widgets in code: a central widget whose grid layout holds one graphics
 * view spanning two columns, a status bar, then the title and the slot connections made by name.
 * setupUi must run once before anything uses the form's pointers; retranslateUi only sets the
 * title again.
 */
#include "app/mainwindowform.h"

#include <QCoreApplication>
#include <QGraphicsView>
#include <QGridLayout>
#include <QMainWindow>
#include <QMetaObject>
#include <QStatusBar>

void MainWindowForm::setupUi(QMainWindow* window)
{
    // A name the caller already gave the window is kept.
    if (window->objectName().isEmpty())
        window->setObjectName("MainWindow");
    window->resize(818, 638);

    centralWidget = new QWidget(window);
    centralWidget->setObjectName("centralWidget");

    gridLayout = new QGridLayout(centralWidget);
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);
    gridLayout->setObjectName("gridLayout");

    graphicsView = new QGraphicsView(centralWidget);
    graphicsView->setObjectName("graphicsView");
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    // Only the Minimum sizing and zero stretch change; the view's own height-for-width flag is
    // carried over.
    policy.setHeightForWidth(graphicsView->sizePolicy().hasHeightForWidth());
    graphicsView->setSizePolicy(policy);
    // The picture scales to whatever room the window gives it; the window's
    // own minimum bounds how small that gets.
    window->setMinimumSize(QSize(400, 300));
    graphicsView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    graphicsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridLayout->addWidget(graphicsView, 0, 0, 1, 2);

    window->setCentralWidget(centralWidget);

    statusBar = new QStatusBar(window);
    statusBar->setObjectName("statusBar");
    window->setStatusBar(statusBar);

    retranslateUi(window);

    // Runs last, so every named child exists when slots named after objects and signals are
    // matched.
    QMetaObject::connectSlotsByName(window);
}

void MainWindowForm::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "Velora"));
}
