// A table that brings its own scroll view; the scroll view is what a window holds.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QTableView>

class QRV_ScrollView;

class QRV_Framework_TableView : public QTableView {
    Q_OBJECT
public:
    // The table and its scroll view (vertical scroller, hidden when not needed); the scroll view owns
    // the table.
    QRV_Framework_TableView();
    ~QRV_Framework_TableView() override;

    QRV_ScrollView* QRV_Framework_TableView_ScrollView() const { return m_scrollView.data(); }

private:
    QPointer<QRV_ScrollView> m_scrollView;
};
