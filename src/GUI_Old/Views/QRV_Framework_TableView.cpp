#include "GUI_Old/Views/QRV_Framework_TableView.h"

#include "GUI_Old/Toolkit/QRV_ScrollView.h"

QRV_Framework_TableView::QRV_Framework_TableView() {
    auto* scrollView = new QRV_ScrollView;
    scrollView->setHasVerticalScroller(true);
    scrollView->setAutohidesScrollers(true);
    scrollView->setDocumentView(this);
    m_scrollView = scrollView;
}

QRV_Framework_TableView::~QRV_Framework_TableView() = default;
